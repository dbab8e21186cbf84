// The keypad relay in a program that exports the keypad chip driver, as host_service does:
// codes from the chip (the simulated bench board's, or one on the test's bus serviced by direct
// handler calls) and remote-control codes, delivered to a key listener on the host address of
// a leased 127.k, port 8888; the queue's bound, and a sender that drains the queue with no
// listener. Each test runs in its own process, so each starts with an empty relay.
#include "instrument_sdk/KeypadRelay.h"
#include "tca8418.h"

#include "posix/files.h"
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "sim_board/tca8418_model.h"
#include "support/key_listener.h"
#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_gpio.h"
#include "wiringpi/sim_i2c_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::Tca8418Model;
using kavri::testsupport::pollUntil;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;
using OrvakElec::Kavri::keypadQueuedCodes;
using sdk_test::Bytes;
using sdk_test::KeyListener;
using sdk_test::oneByteEach;

class KeypadRelay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(m_subnet);
        kavri::wiringpi_sim::resetI2cBus();
    }
    void TearDown() override
    {
        kb_stop_sender();
        kavri::wiringpi_sim::resetInterrupts();
        kavri::wiringpi_sim::attachI2cDevice(TCA8418_I2C_ADDR, nullptr);
    }
    std::string hostAddress() const { return m_subnet->address(0, 1); }

    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::unique_ptr<SubnetLease> m_subnet = SubnetLease::acquire();
    ScopedEnv m_subnetEnv{"KAVRI_MODULE_SUBNET", m_subnet ? m_subnet->prefix().c_str() : "127.0"};
};

// The whole road on the simulated bench board: a key pressed from outside pulls the chip's
// interrupt line, and the handler installed on pin 15 queues its code.
TEST_F(KeypadRelay, AKeyPressedOnTheBoardReachesTheListenerAsOneByte)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Bench));
    kavri::wiringpi_sim::resetI2cBus();
    KeyListener listener(hostAddress());
    ASSERT_TRUE(listener.ok());
    ASSERT_EQ(kb_setup(), 0);
    // Key 24: row 2, column 3.
    ASSERT_TRUE(kavri::appendWhole(m_root.file("var/lib/kavri-sim/i2c/34/control"), "press 24\n").ok());
    kavri::wiringpi_sim::followChipLines();
    EXPECT_EQ(listener.connections(1), oneByteEach({0x32}));
}

// A transfer the chip refused leaves its status set and its line low, with no new edge: the
// relay serves the line again until the chip answers, so the key pressed meanwhile and the
// keys and steps after it all arrive, in order.
TEST_F(KeypadRelay, KeysAfterARefusedTransferReachTheListenerOnceTheChipAnswers)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Bench));
    kavri::wiringpi_sim::resetI2cBus();
    KeyListener listener(hostAddress());
    ASSERT_TRUE(listener.ok());
    ASSERT_EQ(kb_setup(), 0);
    const std::string control = m_root.file("var/lib/kavri-sim/i2c/34/control");
    const auto hwsim = [](const std::vector<std::string>& args) {
        std::string out, err;
        return kavri::sim_board::runHwsim(args, out, err) == 0;
    };
    const auto refusedReads = [] {
        const std::vector<std::string> events = kavri::sim_board::readTraceEvents("i2c");
        return std::count(events.begin(), events.end(), "34 02 r refused");
    };
    const auto drive = [&](const char* lines) {
        if (!kavri::appendWhole(control, lines).ok()) return false;
        kavri::wiringpi_sim::followChipLines();
        return true;
    };
    ASSERT_TRUE(drive("press 24\n"));
    ASSERT_EQ(listener.connections(1), oneByteEach({0x32}));

    ASSERT_TRUE(hwsim({"fault", "set", "refuse", "34"}));
    ASSERT_TRUE(drive("press 1\n"));
    ASSERT_TRUE(pollUntil([&] { return refusedReads() > 0; }, 30s)) << "the handler met the refusal";
    ASSERT_TRUE(hwsim({"fault", "clear", "refuse", "34"}));
    ASSERT_TRUE(drive("press 57\nturn cw\n"));
    const Bytes expected = {0x32, KEY_7, KEY_ENC_ENTER, KEY_ENC_UP};
    EXPECT_EQ(listener.connections(expected.size()), oneByteEach(expected));
    EXPECT_EQ(m_root.readFile("var/lib/kavri-sim/i2c/34/registers").find("int low\n"), std::string::npos)
        << "the chip's line is let go";
}

// A chip on the test's bus, serviced by direct handler calls (as the keypad server does once
// after kb_setup): presses and encoder steps are relayed in order, releases are not, and
// every code has a connection of its own.
TEST_F(KeypadRelay, PressesAndEncoderStepsAreRelayedInOrderReleasesAreNot)
{
    const auto chip = std::make_shared<Tca8418Model>();
    kavri::wiringpi_sim::attachI2cDevice(TCA8418_I2C_ADDR, chip);
    KeyListener listener(hostAddress());
    ASSERT_TRUE(listener.ok());
    ASSERT_EQ(kb_setup(), 0);
    const auto service = [&] {
        for (int call = 0; call < 20 && chip->interruptAsserted(); ++call) i2cIRQhandler();
    };
    chip->pressKey(24);
    service();
    chip->releaseKey(24);
    service();
    chip->turnEncoder(true);
    service();
    chip->turnEncoder(false);
    service();
    chip->pressKey(1);
    chip->releaseKey(1);
    service();
    send_remote_code();
    const Bytes expected = {0x32, KEY_ENC_UP, KEY_ENC_DOWN, 0x00, KEY_REMOTE_CNTRL};
    EXPECT_EQ(listener.connections(expected.size()), oneByteEach(expected));
}

TEST_F(KeypadRelay, TheQueueHoldsAHundredCodes)
{
    for (int i = 0; i < 99; ++i) send_remote_code();
    EXPECT_EQ(keypadQueuedCodes(), 99u);
    send_remote_code();
    EXPECT_EQ(keypadQueuedCodes(), 100u);
    send_remote_code();
    EXPECT_EQ(keypadQueuedCodes(), 100u);

    // What was kept goes out once a sender runs: the hundred remote-control codes.
    KeyListener listener(hostAddress());
    ASSERT_TRUE(listener.ok());
    ASSERT_EQ(kb_setup(), 0);
    const std::vector<Bytes> sent = listener.connections(100);
    EXPECT_EQ(sent, oneByteEach(Bytes(100, KEY_REMOTE_CNTRL)));
}

// On a board without the keypad chip only remote-control codes exist; with no listener each
// one is taken out and lost, so the queue empties and stays empty.
TEST_F(KeypadRelay, WithoutAListenerTheQueueDrainsAndCodesAreLost)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    kavri::wiringpi_sim::resetI2cBus();
    for (int i = 0; i < 30; ++i) send_remote_code();
    ASSERT_EQ(kb_setup(), 0);
    EXPECT_TRUE(pollUntil([] { return keypadQueuedCodes() == 0; }, 10s));
    send_remote_code();
    EXPECT_TRUE(pollUntil([] { return keypadQueuedCodes() == 0; }, 10s));

    KeyListener listener(hostAddress());
    ASSERT_TRUE(listener.ok());
    send_remote_code();
    EXPECT_EQ(listener.connections(1), oneByteEach({KEY_REMOTE_CNTRL}));
}

}  // namespace
