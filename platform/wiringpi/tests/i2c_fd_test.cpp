// The I2C register handle on the portable board: a chip that does not answer its set-up, the
// sticky status across a sequence, a descriptor of 0, and the read-modify-write helpers that
// never write after a failed read.
#include "wiringpi/i2c_fd.h"
#include "wiringpi/sim_i2c_bus.h"

#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::BoardProfile;
using kavri::sim_board::Fault;
using kavri::sim_board::FaultKind;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

constexpr uint8_t kCharger = 0x09, kExpander = 0x20;
constexpr int kChargeCurrent = 0x14, kLowPowerCtrl = 0x12, kOlatA = 0x14;

// Every test runs on the Portable board profile with the I2C bus reset in both SetUp and TearDown,
// and the profile is set back to None afterwards.
class I2CFdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
        kavri::wiringpi_sim::resetI2cBus();
    }
    void TearDown() override
    {
        kavri::sim_board::writeBoardProfile(BoardProfile::None);
        kavri::wiringpi_sim::resetI2cBus();
    }
    // Stores this one fault as the whole fault list; reg -1 names no register. The ASSERT inside a
    // helper returns only from the helper, so the test goes on after a failed store.
    static void fault(FaultKind kind, uint8_t address, int reg = -1)
    {
        ASSERT_TRUE(kavri::sim_board::storeFaults({Fault{kind, address, reg}}));
    }
    // A register as the chip stores it (kavri_hwsim's "reg").
    static std::string stored(const std::string& address, const std::string& reg, const std::string& value = "")
    {
        // kavri_hwsim reg with a value writes the register and without one reads it; the output
        // comes back without its trailing newline, e.g. "abcd".
        std::vector<std::string> args = {"reg", address, reg};
        if (!value.empty()) args.push_back(value);
        std::string out;
        std::string err;
        EXPECT_EQ(kavri::sim_board::runHwsim(args, out, err), 0) << err;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Each event reads "<address> <register> <r|w> <value|refused>" in lower-case hex, as the
    // expected lists below spell them.
    static std::vector<std::string> i2cEvents() { return kavri::sim_board::readTraceEvents("i2c"); }

    TempRoot m_root;
    // Constructed with nullptr for KAVRI_SIM_FAIL, so in these tests failures come only from
    // fault().
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(I2CFdTest, HandleOfAnAbsentChipFailsEveryAccessFromTheFirstOn)
{
    // The absent chip fails the set-up itself, so each handle below is closed before any transfer.
    fault(FaultKind::Absent, kExpander);
    // Sentinels: they must survive the failed reads unchanged.
    uint8_t byte = 0x5A;
    uint16_t word = 0x5AA5;
    const struct {
        const char* what;
        std::function<int(I2CFd&)> access;
    } accesses[] = {
        {"read8", [&](I2CFd& h) { return h.read8(kOlatA, byte); }},
        {"read16", [&](I2CFd& h) { return h.read16(kOlatA, word); }},
        {"write8", [](I2CFd& h) { return h.write8(kOlatA, 0x80); }},
        {"write16", [](I2CFd& h) { return h.write16(kOlatA, 0x8000); }},
        {"modify8", [](I2CFd& h) { return h.modify8(kOlatA, 0x18, 0x80); }},
        {"modify16", [](I2CFd& h) { return h.modify16(kOlatA, 0x18, 0x80); }},
    };
    for (const auto& a : accesses) {
        SCOPED_TRACE(a.what);
        // A fresh handle per access, so each starts with status I2C_OK.
        I2CFd handle(kExpander);
        EXPECT_FALSE(handle.isOpen());
        EXPECT_LT(handle.fd(), 0);
        EXPECT_EQ(handle.status, I2C_OK) << "nothing tried yet";
        EXPECT_EQ(a.access(handle), I2C_ERR);
        EXPECT_EQ(handle.status, I2C_ERR);
    }
    EXPECT_EQ(byte, 0x5A);
    EXPECT_EQ(word, 0x5AA5);
    EXPECT_TRUE(i2cEvents().empty()) << "no transfer reached the bus";
}

TEST_F(I2CFdTest, StatusStaysFailedAcrossTheSequenceUntilTheCallerResetsIt)
{
    // Only reads of register 0x14 are refused, so the write to the same register below goes
    // through.
    fault(FaultKind::RefuseRead, kCharger, kChargeCurrent);
    I2CFd charger(kCharger);
    ASSERT_TRUE(charger.isOpen());
    uint16_t current = 0x1234;
    EXPECT_EQ(charger.read16(kChargeCurrent, current), I2C_ERR);
    EXPECT_EQ(current, 0x1234) << "a failed read leaves the variable alone";
    // The write succeeds and returns I2C_OK, yet status keeps the earlier failure.
    EXPECT_EQ(charger.write16(kChargeCurrent, 0xABCD), I2C_OK);
    EXPECT_EQ(charger.status, I2C_ERR) << "the sequence still reports its failed read";
    EXPECT_EQ(stored("09", "14"), "abcd");

    // Setting status back is the caller's way to start a new sequence.
    charger.status = I2C_OK;
    uint16_t lowPower = 0;
    EXPECT_EQ(charger.write16(kLowPowerCtrl, 0x8123), I2C_OK);
    EXPECT_EQ(charger.read16(kLowPowerCtrl, lowPower), I2C_OK);
    EXPECT_EQ(lowPower, 0x8123);
    EXPECT_EQ(charger.status, I2C_OK) << "the new sequence reports its own result";
    const std::vector<std::string> expected = {"09 14 r refused", "09 14 w abcd", "09 12 w 8123", "09 12 r 8123"};
    EXPECT_EQ(i2cEvents(), expected);
}

TEST_F(I2CFdTest, ModifyWritesOnlyAfterASuccessfulRead)
{
    // address is both kavri_hwsim's argument and the chooser of the chip; before is seeded into
    // register 0x14 and after is what it holds once the modify ran. 0x5a with 0x18 cleared and
    // 0x80 set gives 0xc2; 0x7f3c with 0xff00 cleared and 0x0800 set gives 0x083c.
    const struct {
        const char* what;
        std::optional<FaultKind> refused;  // on register 0x14
        int (*modify)(I2CFd&);
        const char* address;
        const char* before;
        const char* after;
        std::vector<std::string> events;
    } cases[] = {
        {"8 bits",
         std::nullopt,
         [](I2CFd& h) { return h.modify8(kOlatA, 0x18, 0x80); },
         "20",
         "5a",
         "c2",
         {"20 14 r 5a", "20 14 w c2"}},
        {"8 bits, read refused",
         FaultKind::RefuseRead,
         [](I2CFd& h) { return h.modify8(kOlatA, 0x18, 0x80); },
         "20",
         "5a",
         "5a",
         {"20 14 r refused"}},
        {"8 bits, write refused",
         FaultKind::RefuseWrite,
         [](I2CFd& h) { return h.modify8(kOlatA, 0x18, 0x80); },
         "20",
         "5a",
         "5a",
         {"20 14 r 5a", "20 14 w refused"}},
        {"16 bits",
         std::nullopt,
         [](I2CFd& h) { return h.modify16(kChargeCurrent, 0xFF00, 0x0800); },
         "09",
         "7f3c",
         "083c",
         {"09 14 r 7f3c", "09 14 w 083c"}},
        {"16 bits, read refused",
         FaultKind::RefuseRead,
         [](I2CFd& h) { return h.modify16(kChargeCurrent, 0xFF00, 0x0800); },
         "09",
         "7f3c",
         "7f3c",
         {"09 14 r refused"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Seeded through kavri_hwsim before the fault is stored.
        stored(c.address, "14", std::string("0x") + c.before);
        const uint8_t address = std::string(c.address) == "20" ? kExpander : kCharger;
        if (c.refused) fault(*c.refused, address, 0x14);
        // Emptying the board log leaves only this case's transfers for i2cEvents.
        ASSERT_TRUE(m_root.writeFile("var/log/kavri-board.log", ""));
        I2CFd handle(address);
        const bool fails = c.refused.has_value();
        EXPECT_EQ(c.modify(handle), fails ? I2C_ERR : I2C_OK);
        EXPECT_EQ(handle.status, fails ? I2C_ERR : I2C_OK);
        EXPECT_EQ(i2cEvents(), c.events);
        // Cleared before the read-back, so the next case starts with no fault.
        ASSERT_TRUE(kavri::sim_board::storeFaults({}));
        EXPECT_EQ(stored(c.address, "14"), c.after);
    }
}

// Descriptor 0 can only come from the set-up when it is free: stdin is moved to 3 or above and 0
// closed, since open takes the lowest free number.
TEST_F(I2CFdTest, DescriptorZeroCountsAsClosedYetIsClosedByTheDestructor)
{
    // Free descriptor 0 so the set-up gets it (restored afterwards).
    const int savedInput = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (savedInput >= 0) ::close(0);
    {
        I2CFd expander(kExpander);
        ASSERT_EQ(expander.fd(), 0);
        EXPECT_FALSE(expander.isOpen());
        // A real descriptor with close-on-exec set, although isOpen calls it closed.
        EXPECT_EQ(::fcntl(0, F_GETFD), FD_CLOEXEC);
    }
    errno = 0;
    // EBADF shows the destructor closed descriptor 0.
    EXPECT_EQ(::fcntl(0, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // Only a saved stdin is put back on 0.
    if (savedInput >= 0) {
        ::dup2(savedInput, 0);
        ::close(savedInput);
    }
}

}  // namespace
