// The keypad relay in a program that does not provide the keypad chip driver: on a board with
// the chip, kb_setup says so in the log and the relay forwards remote-control codes only.
#include "instrument_sdk/KeypadRelay.h"

#include "sim_board/board_state.h"
#include "support/key_listener.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_gpio.h"
#include "wiringpi/sim_i2c_bus.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;

TEST(KeypadRelayWithoutDriver, RemoteControlCodesStillReachTheListener)
{
    ASSERT_EQ(::dlsym(RTLD_DEFAULT, "tca8418_irq_handler"), nullptr) << "this program must not offer the driver";
    TempRoot root;
    ScopedEnv noFailures("KAVRI_SIM_FAIL", nullptr);
    const std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    ASSERT_TRUE(subnet);
    ScopedEnv subnetEnv("KAVRI_MODULE_SUBNET", subnet->prefix().c_str());
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(kavri::sim_board::BoardProfile::Bench));
    kavri::wiringpi_sim::resetI2cBus();
    sdk_test::KeyListener listener(subnet->address(0, 1));
    ASSERT_TRUE(listener.ok());

    EXPECT_EQ(kb_setup(), 0);
    EXPECT_TRUE(root.loggedLine("kb_setup: the program provides no keypad chip driver: only remote-control codes"))
        << root.syslogText();
    send_remote_code();
    EXPECT_EQ(listener.connections(1), sdk_test::oneByteEach({255}));
    kb_stop_sender();
    kavri::wiringpi_sim::resetInterrupts();
}

}  // namespace
