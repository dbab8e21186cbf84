// sdk_test_host in front of scripted modules on one leased 127.k: the host's replies, its
// channel records, the test device's journal and the privileged actions it recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host_records.h"
#include "testsupport/actions_log.h"
#include "testsupport/fake_module.h"
#include "testsupport/module_server.h"
#include "testsupport/sdk_test_host.h"

namespace kavri::testsupport {

class FakeModulesHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        // The temperature poll (every 30 s) adds module connections, which tests count, when a
        // busy machine makes a test run that long; a test of the poll sets its own period.
        host.environment("KAVRI_TEST_TEMP_PERIOD_MS=3600000");
    }

    // Starts `count` scripted modules and the host in front of them, with a client connected.
    void start(int count)
    {
        for (int n = 1; n <= count; ++n) {
            modules.push_back(std::make_unique<FakeModule>(host.subnet(), n));
            ASSERT_TRUE(modules.back()->start()) << "module " << n;
        }
        host.modules(count).moduleWait(60);
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
        m_startActions = recordedCommands(host.root().path()).size();
    }
    // Stops the host and starts it again on the same root (what was persisted stays).
    void restart()
    {
        client.close();
        ASSERT_TRUE(host.stop().exited);
        ::unlink(host.root().file("run/kavri/scpi-ready").c_str());
        ASSERT_TRUE(host.start()) << host.errorText();
        ASSERT_TRUE(host.connect(client)) << client.errorText();
        m_startActions = recordedCommands(host.root().path()).size();
    }

    std::string ask(const std::string& message) { return kavri::testsupport::ask(client, message + "\n"); }
    HostRecords records() { return HostRecords(host.root().file("dev/shm/kavriData")); }
    FakeModule& module(int n) { return *modules[static_cast<size_t>(n - 1)]; }

    // The test device's journal lines, from line `from` on.
    std::vector<std::string> journal(size_t from = 0)
    {
        std::istringstream text(host.root().readFile("var/log/sdk-test-device.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return from < lines.size() ? std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end())
                                   : std::vector<std::string>{};
    }
    // The privileged actions recorded since the host's last start (its start-up reads the
    // network configuration).
    std::vector<std::string> actions()
    {
        const std::vector<std::string> all = recordedCommands(host.root().path());
        return m_startActions < all.size()
                   ? std::vector<std::string>(all.begin() + static_cast<long>(m_startActions), all.end())
                   : std::vector<std::string>{};
    }
    bool logged(const std::string& line) { return host.root().loggedLine(line); }

    SdkTestHost host;
    std::vector<std::unique_ptr<FakeModule>> modules;
    ScpiClient client;

private:
    size_t m_startActions = 0;
};

}  // namespace kavri::testsupport
