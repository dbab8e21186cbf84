// WiringPi's I2C calls on the simulated board of a profile: the chips it carries, SMBus word
// order, the faults of the state, the trace of transfers, an expander's INT line reaching its
// host pin, and a second process (kavri_hwsim) changing what a running program sees.
#include "wiringPi.h"
#include "wiringPiI2C.h"
#include "wiringpi/sim_gpio.h"
#include "wiringpi/sim_i2c_bus.h"

#include "posix/files.h"
#include "sim_board/board_state.h"
#include "testsupport/child_process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::BoardProfile;
using kavri::testsupport::ChildOptions;
using kavri::testsupport::ChildProcess;
using kavri::testsupport::programPath;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// Chip addresses on the profiles' buses; 0x21 answers only under Bench and SecondLine, as the
// profile cases below check.
constexpr uint8_t kCharger = 0x09, kBattery = 0x0B, kExpander = 0x20, kExpander1 = 0x21;
// MCP23017 bank-0 register numbers: each port-A register is followed by its port-B partner one
// address higher, so a word transfer at an A register covers both ports.
constexpr int kIodirA = 0x00, kGpintenB = 0x05, kIntcapB = 0x11, kGpioA = 0x12, kOlatA = 0x14, kOlatB = 0x15;

// Atomic because WiringPi calls the handler on a thread of its own while the test polls the count.
std::atomic<int> g_powerButtonEdges{0};
void onPowerButton()
{
    ++g_powerButtonEdges;
}

// Counts falling edges of the keypad chip's INT line on pin 15, bumped from the handler thread.
std::atomic<int> g_keypadEdges{0};
void onKeypad()
{
    ++g_keypadEdges;
}

// Each test starts under a fresh temporary root with the Portable profile and with KAVRI_SIM_FAIL
// unset, so only the faults file can fail a transfer.
class WiringPiBoard : public ::testing::Test {
protected:
    void SetUp() override { useProfile(BoardProfile::Portable); }
    // Interrupt handlers are stopped before the descriptors close and the profile file is removed;
    // the bus is rebuilt last.
    void TearDown() override
    {
        kavri::wiringpi_sim::resetInterrupts();
        for (int fd : m_descriptors) ::close(fd);
        kavri::sim_board::writeBoardProfile(BoardProfile::None);
        kavri::wiringpi_sim::resetI2cBus();  // the bus of no profile, for the next test
    }
    // The bus is reset after the profile is written because the chips that answer depend on the
    // profile; without the reset the previous profile's chips would stay on the bus.
    void useProfile(BoardProfile profile)
    {
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(profile));
        kavri::wiringpi_sim::resetI2cBus();
    }
    // Only descriptors that opened are kept for TearDown to close; a failed setup's -1 is still
    // returned so a test can check it.
    int open(int address)
    {
        const int fd = wiringPiI2CSetup(address);
        if (fd >= 0) m_descriptors.push_back(fd);
        return fd;
    }
    // Runs the tool with only this root's environment entry, so it changes the same state files;
    // gives -1 when the tool could not start or did not exit within 10 seconds, and its stdout
    // followed by its stderr in out.
    int hwsim(const std::vector<std::string>& args, std::string* out = nullptr)
    {
        ChildProcess tool;
        ChildOptions options;
        options.args = args;
        options.environment = {m_root.environmentEntry()};
        if (!tool.start(programPath("kavri_hwsim"), options)) return -1;
        const auto status = tool.wait(std::chrono::seconds(10));
        if (out) *out = tool.stdoutText() + tool.stderrText();
        return status.exited ? status.code : -1;
    }
    // rfind at position 0 is a prefix test: only events starting with "i2c " are kept, without
    // their time stamps.
    std::vector<std::string> i2cEvents() const
    {
        std::vector<std::string> events;
        for (const std::string& event : kavri::sim_board::readTraceEvents())
            if (event.rfind("i2c ", 0) == 0) events.push_back(event);
        return events;
    }

    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::vector<int> m_descriptors;
};

TEST_F(WiringPiBoard, WordsTravelLowByteFirst)
{
    const int expander = open(kExpander);
    ASSERT_GT(expander, 0);
    // A word write at IODIRA clears IODIRA and IODIRB, so all sixteen pins become outputs and GPIO
    // reads back the latches.
    EXPECT_EQ(wiringPiI2CWriteReg16(expander, kIodirA, 0x0000), 0);
    EXPECT_EQ(wiringPiI2CWriteReg16(expander, kOlatA, 0x1234), 0);
    EXPECT_EQ(wiringPiI2CReadReg8(expander, kOlatA), 0x34) << "the low byte goes to the register named";
    EXPECT_EQ(wiringPiI2CReadReg8(expander, kOlatB), 0x12) << "the high byte to the next one";
    // The word read at GPIOA joins GPIOA (0x34) and GPIOB (0x12) low byte first, giving 0x1234
    // again.
    EXPECT_EQ(wiringPiI2CReadReg16(expander, kGpioA), 0x1234);

    const int charger = open(kCharger);
    EXPECT_EQ(wiringPiI2CWriteReg16(charger, 0x3F, 0x7F00), 0);
    EXPECT_EQ(wiringPiI2CReadReg16(charger, 0x3F), 0x7F00);
    EXPECT_EQ(wiringPiI2CReadReg8(charger, 0x3F), 0x00) << "a byte read of a word register gives its low byte";
    // The dump stores a 16-bit register as four hex digits after its two-digit number.
    EXPECT_NE(m_root.readFile("var/lib/kavri-sim/i2c/09/registers").find("3f 7f00\n"), std::string::npos);
    EXPECT_EQ(wiringPiI2CWriteReg8(charger, 0x3F, 1), -1) << "a word register takes no byte write";
    // The charger's registers are 12, 14, 31, 3e and 3f, so 0x13 is refused.
    EXPECT_EQ(wiringPiI2CReadReg16(charger, 0x13), -1) << "outside the charger's map";
    EXPECT_EQ(wiringPiI2CReadReg8(expander, 0x16), -1) << "outside the expander's map";

    // Byte transfers are traced with two hex digits and word transfers with four; a refused
    // transfer is traced too, with "refused" in place of its value.
    const std::vector<std::string> expected = {
        "i2c 20 00 w 0000",    "i2c 20 14 w 1234",    "i2c 20 14 r 34",      "i2c 20 15 r 12",
        "i2c 20 12 r 1234",    "i2c 09 3f w 7f00",    "i2c 09 3f r 7f00",    "i2c 09 3f r 00",
        "i2c 09 3f w refused", "i2c 09 13 r refused", "i2c 20 16 r refused",
    };
    EXPECT_EQ(i2cEvents(), expected);
}

TEST_F(WiringPiBoard, TheProfileDecidesWhichChipsAnswer)
{
    struct Case {
        BoardProfile profile;
        std::vector<uint8_t> present;
        std::vector<uint8_t> absent;
    };
    // None leaves the keypad chip at 0x34 alone on the bus; addresses 0x09 and 0x0B answer only
    // with the Portable and SecondLine profiles.
    const Case cases[] = {
        {BoardProfile::Portable, {0x09, 0x0B, 0x20}, {0x21, 0x24, 0x34}},
        {BoardProfile::Bench, {0x20, 0x21, 0x24, 0x34}, {0x09, 0x0B}},
        {BoardProfile::SecondLine, {0x09, 0x0B, 0x20, 0x21, 0x24, 0x34}, {0x22}},
        {BoardProfile::None, {0x34}, {0x09, 0x20}},
    };
    for (const Case& c : cases) {
        useProfile(c.profile);
        // A chip that is not there leaves the transfer unanswered (ENXIO).
        for (uint8_t address : c.present) {
            // Cleared so that only this read can set errno; its result is not checked because a
            // chip that answers may still refuse register 0x0D, as the charger does, which gives
            // -1 without ENXIO.
            errno = 0;
            wiringPiI2CReadReg8(open(address), 0x0D);
            EXPECT_NE(errno, ENXIO) << int{address};
        }
        for (uint8_t address : c.absent) {
            // Setup still succeeds for an address with no chip; it is the transfer that finds
            // nothing there.
            EXPECT_EQ(wiringPiI2CReadReg8(open(address), 0x0D), -1) << int{address};
            EXPECT_EQ(errno, ENXIO) << int{address};
        }
    }
}

TEST_F(WiringPiBoard, EachFaultKindRefusesWhatItNames)
{
    struct Case {
        std::string fault;
        bool setupFails;
        std::vector<int> results;  // read 0d, write 0d, read 09 of the battery
    };
    // Both registers hold 80 (0x50); "refuse 09" names the charger, not the battery, so it changes
    // nothing here, and with "absent 0b" the descriptor is -1 and every call fails on it.
    const Case cases[] = {
        {"", false, {80, 0, 80}},
        {"absent 0b", true, {-1, -1, -1}},
        {"refuse 0b", false, {-1, -1, -1}},
        {"refuse 0b 0d read", false, {-1, 0, 80}},
        {"refuse 0b 0d write", false, {80, -1, 80}},
        {"refuse 09", false, {80, 0, 80}},
        {"refuse 0b 09 read", false, {80, 0, -1}},
    };
    for (const Case& c : cases) {
        // Rewritten before every case so each starts from the same battery contents, whatever an
        // earlier case's write did.
        ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/i2c/0b/registers", "09 0050\n0d 0050\n"));
        ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/faults", c.fault + "\n"));
        const int fd = open(kBattery);
        EXPECT_EQ(fd < 0, c.setupFails) << c.fault;
        const std::vector<int> results = {wiringPiI2CReadReg16(fd, 0x0D), wiringPiI2CWriteReg16(fd, 0x0D, 80),
                                          wiringPiI2CReadReg16(fd, 0x09)};
        EXPECT_EQ(results, c.results) << c.fault;
    }
    // "the" is not a hex address, so the faults file does not parse and the set-up fails.
    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/faults", "refuse the battery\n"));
    EXPECT_EQ(open(kBattery), -1) << "a malformed faults file fails the access, never crashes";
}

TEST_F(WiringPiBoard, AnExpanderInterruptReachesItsHostPin)
{
    // Bench wires expander 0x21's INTB to pin 2.
    useProfile(BoardProfile::Bench);
    // The handler is in place before the interrupt is enabled, so the falling edge of INTB cannot
    // come first.
    ASSERT_EQ(wiringPiISR(2, INT_EDGE_FALLING, onPowerButton), 0);
    const int expander = open(kExpander1);
    // 0x40 enables interrupt-on-change for port B's bit 6 only.
    ASSERT_EQ(wiringPiI2CWriteReg8(expander, kGpintenB, 0x40), 0);
    std::string out;
    // From the tool's process, the outside levels of port B go from their initial 00 to 0x40,
    // changing the enabled bit, so the chip drives INTB low.
    ASSERT_EQ(hwsim({"input", "21", "b", "40"}, &out), 0) << out;
    // The edge reaches the handler only after this process notices the tool's change to the state
    // folder, hence the polling.
    ASSERT_TRUE(kavri::testsupport::pollUntil([] { return g_powerButtonEdges >= 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(digitalRead(2), LOW) << "INTB is active low by default";
    // INTCAPB holds the port's levels captured at the interrupt.
    EXPECT_EQ(wiringPiI2CReadReg8(expander, kIntcapB), 0x40);
    EXPECT_EQ(digitalRead(2), HIGH) << "the INTCAP read released it";
    // With no value the tool shows the register as stored, so this check changes nothing in the
    // chip.
    ASSERT_EQ(hwsim({"reg", "21", "0e"}, &out), 0);
    EXPECT_EQ(out, "00\n");
}

TEST_F(WiringPiBoard, AKeyPressedFromOutsideReachesTheKeypadLine)
{
    useProfile(BoardProfile::Bench);
    // Under Bench the keypad chip at 0x34 has its INT on pin 15.
    const int keypad = open(0x34);
    ASSERT_EQ(wiringPiI2CWriteReg8(keypad, 0x1D, 0x3F), 0);  // rows 0..5
    ASSERT_EQ(wiringPiI2CWriteReg8(keypad, 0x1E, 0xFF), 0);  // columns 0..7
    ASSERT_EQ(wiringPiI2CWriteReg8(keypad, 0x01, 0x01), 0);  // key events interrupt
    ASSERT_EQ(wiringPiISR(15, INT_EDGE_FALLING, onKeypad), 0);
    // Lines appended to this control file are read by the keypad chip's model, which turns them
    // into key events.
    const std::string control = m_root.file("var/lib/kavri-sim/i2c/34/control");
    ASSERT_TRUE(kavri::appendWhole(control, "press 12\n").ok());
    // On failure the board trace and the chip's register dump are printed.
    ASSERT_TRUE(kavri::testsupport::pollUntil([] { return g_keypadEdges == 1; }, std::chrono::seconds(10)))
        << m_root.readFile("var/log/kavri-board.log") << m_root.readFile("var/lib/kavri-sim/i2c/34/registers");
    EXPECT_EQ(digitalRead(15), LOW);
    // 0x8C is 0x80 | 12: key number 12 in the low bits, with the top bit set for the press the
    // message names.
    EXPECT_EQ(wiringPiI2CReadReg8(keypad, 0x04), 0x8C) << "key 12 pressed";
    EXPECT_EQ(wiringPiI2CWriteReg8(keypad, 0x02, 0x01), 0);
    EXPECT_EQ(digitalRead(15), HIGH) << "the cleared status let the line go";
    // The release queues a new event, driving the line low again for a second falling edge.
    ASSERT_TRUE(kavri::appendWhole(control, "release 12\n").ok());
    ASSERT_TRUE(kavri::testsupport::pollUntil([] { return g_keypadEdges == 2; }, std::chrono::seconds(10)));
}

TEST_F(WiringPiBoard, AnotherProcessChangesABatteryRegisterAndAFaultThatThisOneSees)
{
    // The default Portable profile carries the battery at 0x0B.
    const int battery = open(kBattery);
    ASSERT_GT(battery, 0);
    std::string out;
    ASSERT_EQ(hwsim({"reg", "0b", "0d", "80"}, &out), 0) << out;
    // Stored as a 16-bit two's-complement value: -500 is 0xFE0C, which the word read gives as
    // 65036, and the cast to int16_t turns back into -500.
    ASSERT_EQ(hwsim({"reg", "0b", "0a", "-500"}, &out), 0) << out;
    EXPECT_EQ(wiringPiI2CReadReg16(battery, 0x0D), 80);
    EXPECT_EQ(static_cast<int16_t>(wiringPiI2CReadReg16(battery, 0x0A)), -500);
    // The faults file is read at every access, so a fault set after this descriptor opened fails
    // its next transfer.
    ASSERT_EQ(hwsim({"fault", "set", "refuse", "0b"}, &out), 0) << out;
    EXPECT_EQ(wiringPiI2CReadReg16(battery, 0x0D), -1) << "the battery fell silent after start-up";
    ASSERT_EQ(hwsim({"fault", "clear"}, &out), 0) << out;
    EXPECT_EQ(wiringPiI2CReadReg16(battery, 0x0D), 80);
    ASSERT_EQ(wiringPiI2CWriteReg16(battery, 0x03, 0x6081), 0);
    // The tool prints a word register as four hex digits and a line end.
    ASSERT_EQ(hwsim({"reg", "0b", "03"}, &out), 0);
    EXPECT_EQ(out, "6081\n") << "and sees what the program wrote";
}

}  // namespace
