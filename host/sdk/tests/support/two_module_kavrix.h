// A Scpi_Kavrix test beside two scripted modules: a temporary KAVRI_ROOT with the simulated
// host's factory setups, the modules on a leased 127.k (created, not started: each test starts
// those it wants live), short module waits. The modules outlive the instance.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace sdk_test {

class TwoModuleKavrix : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        ASSERT_NE(subnet, nullptr);
        ASSERT_TRUE(kavri::testsupport::installHostSetups(root));
        subnetVariable.emplace("KAVRI_MODULE_SUBNET", subnet->prefix());
        for (int n : {1, 2}) modules.push_back(std::make_unique<kavri::testsupport::FakeModule>(*subnet, n));
    }

    kavri::testsupport::ScopedEnv connectWait{"KAVRI_TEST_MODULE_CONNECT_MS", "500"};
    kavri::testsupport::ScopedEnv receiveWait{"KAVRI_TEST_MODULE_RECEIVE_MS", "3000"};
    kavri::testsupport::TempRoot root;
    std::unique_ptr<kavri::testsupport::SubnetLease> subnet = kavri::testsupport::SubnetLease::acquire();
    std::optional<kavri::testsupport::ScopedEnv> subnetVariable;
    std::vector<std::unique_ptr<kavri::testsupport::FakeModule>> modules;  // stopped after the instance is gone
    std::unique_ptr<Scpi_Kavrix> kavrix;
};

}  // namespace sdk_test
