// WiringPi's I2C register calls on the simulated bus: descriptors, chips by address, and
// transfers that fail on request.
#include "wiringPiI2C.h"
#include "wiringpi/sim_i2c_bus.h"

#include "sim_env/sim_fail.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::I2cDevice;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using kavri::wiringpi_sim::attachI2cDevice;

// A chip of 256 plain registers that counts the transfers reaching it.
class PlainChip final : public I2cDevice {
public:
    // Every read and write is counted so a test can tell whether a transfer reached the chip.
    int readRegister(uint8_t reg) override
    {
        ++m_transfers;
        // A uint8_t register indexes all 256 entries, so any register number is in range.
        return m_registers[reg];
    }
    int writeRegister(uint8_t reg, uint8_t value) override
    {
        ++m_transfers;
        m_registers[reg] = value;
        return 0;
    }
    int m_transfers = 0;
    uint8_t m_registers[256] = {};
};

// Two plain chips are attached at 0x34 and 0x35 for each test and taken off again at its end.
class WiringPiI2c : public ::testing::Test {
protected:
    void SetUp() override
    {
        attachI2cDevice(0x34, m_chip34);
        attachI2cDevice(0x35, m_chip35);
        // Counted failures such as "i2c:34/02:2" start from zero in each test.
        kavri::resetSimFailureCounts("i2c");
    }
    void TearDown() override
    {
        // Detached so that no later test reaches the chips of this fixture after it is gone.
        attachI2cDevice(0x34, nullptr);
        attachI2cDevice(0x35, nullptr);
        for (int fd : m_descriptors) ::close(fd);
    }
    int setup(int address)
    {
        const int fd = wiringPiI2CSetup(address);
        if (fd >= 0) m_descriptors.push_back(fd);
        return fd;
    }

    TempRoot m_root;  // where the board's models go when the bus is first used
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::shared_ptr<PlainChip> m_chip34 = std::make_shared<PlainChip>();
    std::shared_ptr<PlainChip> m_chip35 = std::make_shared<PlainChip>();
    std::vector<int> m_descriptors;
};

TEST_F(WiringPiI2c, DescriptorsReachTheChipAtTheirAddress)
{
    const int fd34 = setup(0x34);
    const int fd35 = setup(0x35);
    ASSERT_GT(fd34, 0);
    ASSERT_GT(fd35, 0);
    EXPECT_NE(fd34, fd35);

    EXPECT_EQ(wiringPiI2CWriteReg8(fd34, 0x1D, 0x3F), 0);
    EXPECT_EQ(wiringPiI2CWriteReg8(fd35, 0x1D, 0x1234), 0) << "the value's low 8 bits are sent";
    EXPECT_EQ(wiringPiI2CReadReg8(fd34, 0x1D), 0x3F);
    // 0x11D is sent as 0x1D, the register written with 0x34 above.
    EXPECT_EQ(wiringPiI2CReadReg8(fd35, 0x11D), 0x34) << "the register's low 8 bits are sent";
    // One write and one read reached each chip.
    EXPECT_EQ(m_chip34->m_transfers, 2);
    EXPECT_EQ(m_chip35->m_transfers, 2);
}

TEST_F(WiringPiI2c, RefusesBadAddressesDescriptorsAndAbsentChips)
{
    // Only 7-bit addresses, 0x00 to 0x7F, are accepted.
    for (int address : {-1, 0x80, 0x1000}) {
        errno = 0;
        EXPECT_EQ(wiringPiI2CSetup(address), -1) << address;
        EXPECT_EQ(errno, EINVAL) << address;
    }

    struct Case {
        int fd;
        int error;
    };
    // Nothing is attached at 0x50; setup succeeds, but each transfer fails with ENXIO.
    const int absent = setup(0x50);
    ASSERT_GT(absent, 0) << "a chip that is not there answers only its transfers";
    // 12345 was never opened and -1 is a failed setup's result; both give EBADF.
    for (const Case& c : {Case{absent, ENXIO}, Case{12345, EBADF}, Case{-1, EBADF}}) {
        errno = 0;
        EXPECT_EQ(wiringPiI2CReadReg8(c.fd, 0), -1) << c.fd;
        EXPECT_EQ(errno, c.error) << c.fd;
        errno = 0;
        EXPECT_EQ(wiringPiI2CWriteReg8(c.fd, 0, 1), -1) << c.fd;
        EXPECT_EQ(errno, c.error) << c.fd;
    }

    // A new descriptor at 0x34 still opens, but its transfer finds no chip.
    attachI2cDevice(0x34, nullptr);
    EXPECT_EQ(wiringPiI2CReadReg8(setup(0x34), 0), -1) << "a chip taken off the bus";
}

TEST_F(WiringPiI2c, FailuresOnRequestByChipRegisterAndCall)
{
    struct Case {
        const char* setting;
        std::vector<int> results34;  // reads of 0x34 registers 02, 04, 02, 04
        int result35;                // a read of 0x35 register 02
    };
    // "i2c:<aa>" fails every transfer of a chip, "/<rr>" one register's, ":<n>" only the nth
    // matching transfer, and a third field sets the result returned; "*" matches any chip and a
    // comma separates settings. For example "i2c:34/02:2" passes the first read of 02 (7) and
    // fails the second, and "i2c:34/04:1:-121" makes the first read of 04 return -121.
    const Case cases[] = {
        {"i2c:34", {-1, -1, -1, -1}, 7},   {"i2c:34/02", {-1, 7, -1, 7}, 7},
        {"i2c:34/02:2", {7, 7, -1, 7}, 7}, {"i2c:34/04:1:-121", {7, -121, 7, 7}, 7},
        {"i2c:*", {-1, -1, -1, -1}, -1},   {"i2c:35/02, i2c:34/04:2", {7, 7, 7, -1}, -1},
    };
    const int fd34 = setup(0x34);
    const int fd35 = setup(0x35);
    // The three registers read below all hold 7.
    m_chip34->m_registers[2] = m_chip34->m_registers[4] = m_chip35->m_registers[2] = 7;
    for (const Case& c : cases) {
        // Set for this case only; the previous setting returns at the end of the loop body.
        ScopedEnv failures("KAVRI_SIM_FAIL", c.setting);
        kavri::resetSimFailureCounts("i2c");
        m_chip34->m_transfers = 0;
        std::vector<int> results;
        for (int reg : {2, 4, 2, 4}) results.push_back(wiringPiI2CReadReg8(fd34, reg));
        EXPECT_EQ(results, c.results34) << c.setting;
        EXPECT_EQ(wiringPiI2CReadReg8(fd35, 2), c.result35) << c.setting;
        int failed = 0;
        for (int result : results) failed += result < 0;
        // A result of -121 counts as a failure too, so the chip saw four transfers less the failed
        // ones.
        EXPECT_EQ(m_chip34->m_transfers, 4 - failed) << c.setting << ": a failed transfer never reaches the chip";
    }
    ScopedEnv failures("KAVRI_SIM_FAIL", "i2c:34/1d");
    EXPECT_EQ(wiringPiI2CWriteReg8(fd34, 0x1D, 1), -1) << "writes fail alike";
    // The failed write never reached the chip, so its register keeps 0.
    EXPECT_EQ(m_chip34->m_registers[0x1D], 0);
}

TEST(WiringPiI2cBoard, TheBoardBusCarriesTheKeypadChipUnderTheRoot)
{
    TempRoot root;
    ScopedEnv noFailures("KAVRI_SIM_FAIL", nullptr);
    // A fresh root has no board file, so the rebuilt bus carries only the keypad chip at 0x34.
    kavri::wiringpi_sim::resetI2cBus();
    const int fd = wiringPiI2CSetup(0x34);
    ASSERT_GT(fd, 0);
    EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0x01, 0x3B), 0);
    EXPECT_EQ(wiringPiI2CReadReg8(fd, 0x01), 0x3B);
    EXPECT_TRUE(root.exists("var/lib/kavri-sim/i2c/34/control"));
    // The chip's register dump under the root holds the value written, as "01 3b".
    EXPECT_NE(root.readFile("var/lib/kavri-sim/i2c/34/registers").find("01 3b\n"), std::string::npos);
    ::close(fd);
    attachI2cDevice(0x34, nullptr);  // its folder goes with this root
}

}  // namespace
