// Masters and expanders against the simulated module: the register device the simulation's
// dal_config.txt opens, with its simulated I2C masters and IO expanders.
#include "bsp/i2cExpander.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "regaccess.h"

namespace {

// Read-only view of an expander in the simulation: registers 0..3 in bytes 0..3.
uint32_t view(DalDevice& device, uint32_t base, uint8_t address7)
{
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(device.regRead(base + 0x800 + 4u * address7, value), DAL_OK);
    return value;
}

uint8_t viewRegister(DalDevice& device, uint32_t base, uint8_t address7, int reg)
{
    return static_cast<uint8_t>(view(device, base, address7) >> (8 * reg));
}

class SimulatedExpanderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DAL_ConfigureSystem(KAVRI_SIM_MODULE_DIR "/dal_config.txt"), 0);
        m_device.reset(DAL_Open("Master", 0));
        ASSERT_TRUE(m_device);
        for (int i = 0; i < I2C_CONTROLLER_COUNT; ++i) {
            m_masters.push_back(std::make_unique<I2CController>(m_device.get(), i));
            m_masters.back()->setSleeper([](std::chrono::milliseconds) {});
        }
        for (int i = 0; i < IOEXP_MAX; ++i)
            m_expanders.push_back(std::make_unique<IOExpander>(i, m_masters[expanderInitInfo[i].controller].get()));
    }

    // The board's bring-up order: expander reset through master 0, both masters, directions.
    void bringUp()
    {
        ASSERT_TRUE(m_masters[0]->reset());
        for (auto& master : m_masters) ASSERT_TRUE(master->init());
        for (auto& expander : m_expanders) ASSERT_EQ(expander->init(), I2CStatus::Ok);
    }

    IOExpander& expander(ioExpander_type type) { return *m_expanders[type]; }

    LogCapture m_log;
    std::unique_ptr<DalDevice> m_device;
    std::vector<std::unique_ptr<I2CController>> m_masters;
    std::vector<std::unique_ptr<IOExpander>> m_expanders;
};

TEST_F(SimulatedExpanderTest, BringUpSetsTheDirectionsAndTransfersReachTheRightChip)
{
    bringUp();
    EXPECT_EQ(viewRegister(*m_device, 0x10000, 0x20, IOEXP_REG_CONFIG), 0x00);
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x20, IOEXP_REG_CONFIG), 0x00);
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x21, IOEXP_REG_CONFIG), 0x70);

    ASSERT_EQ(expander(IOEXP_CLOCK).write(IOEXP_REG_OUTPUT, 0x8B), I2CStatus::Ok);
    ASSERT_EQ(expander(IOEXP_RF).write(IOEXP_REG_OUTPUT, 0x06), I2CStatus::Ok);
    ASSERT_EQ(expander(IOEXP_DDS).write(IOEXP_REG_OUTPUT, 0x01), I2CStatus::Ok);
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x21, IOEXP_REG_OUTPUT), 0x8B);
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x20, IOEXP_REG_OUTPUT), 0x06);
    EXPECT_EQ(viewRegister(*m_device, 0x10000, 0x20, IOEXP_REG_OUTPUT), 0x01);

    uint8_t value = 0;
    ASSERT_EQ(expander(IOEXP_CLOCK).read(IOEXP_REG_OUTPUT, value), I2CStatus::Ok);
    EXPECT_EQ(value, 0x8B);
    // Output lines read back their level; the clock expander's input lines 4-6 read high.
    ASSERT_EQ(expander(IOEXP_CLOCK).read(IOEXP_REG_INPUT, value), I2CStatus::Ok);
    EXPECT_EQ(value, 0xFB);

    ASSERT_EQ(expander(IOEXP_RF).setBit(IOEXP_REG_OUTPUT, 5), I2CStatus::Ok);
    ASSERT_EQ(expander(IOEXP_RF).read(IOEXP_REG_OUTPUT, value), I2CStatus::Ok);
    EXPECT_EQ(value, 0x26);
    EXPECT_FALSE(m_log.contains("Time Out")) << m_log.text();
}

TEST_F(SimulatedExpanderTest, ExpandersHeldInResetRefuseReadModifyWrite)
{
    bringUp();
    ASSERT_EQ(expander(IOEXP_RF).write(IOEXP_REG_OUTPUT, 0x06), I2CStatus::Ok);
    ASSERT_EQ(m_device->regWrite(0x10124, 0), DAL_OK);  // reset line low
    EXPECT_EQ(expander(IOEXP_RF).setBit(IOEXP_REG_OUTPUT, 5), I2CStatus::NoData);
    EXPECT_TRUE(m_log.contains("I2C Time Out. bit 64 stays high"));

    ASSERT_EQ(m_device->regWrite(0x10124, 1), DAL_OK);
    // The reset brought the chip to its power-on state; nothing was written after the failure.
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x20, IOEXP_REG_OUTPUT), 0xFF);
    uint8_t value = 0;
    ASSERT_EQ(expander(IOEXP_RF).read(IOEXP_REG_OUTPUT, value), I2CStatus::Ok);
    EXPECT_EQ(value, 0xFF);
}

TEST_F(SimulatedExpanderTest, TransfersOfTwoThreadsOnOneMasterNeverInterleave)
{
    bringUp();
    ASSERT_EQ(expander(IOEXP_RF).write(IOEXP_REG_OUTPUT, 0x00), I2CStatus::Ok);
    constexpr int kRounds = 300;
    // Two threads toggle their own bit of one register; a third writes the other chip on the
    // same master. Every transfer must complete and no bit update may be lost.
    auto toggler = [&](uint32_t bit, int& failures) {
        for (int i = 0; i < kRounds; ++i) {
            failures += expander(IOEXP_RF).setBit(IOEXP_REG_OUTPUT, bit) != I2CStatus::Ok;
            failures += expander(IOEXP_RF).clearBit(IOEXP_REG_OUTPUT, bit) != I2CStatus::Ok;
        }
        failures += expander(IOEXP_RF).setBit(IOEXP_REG_OUTPUT, bit) != I2CStatus::Ok;
    };
    int failuresA = 0, failuresB = 0, failuresC = 0;
    std::thread a(toggler, 1, std::ref(failuresA));
    std::thread b(toggler, 5, std::ref(failuresB));
    std::thread c([&] {
        for (int i = 0; i < kRounds; ++i)
            failuresC += expander(IOEXP_CLOCK).write(IOEXP_REG_OUTPUT, static_cast<uint8_t>(i)) != I2CStatus::Ok;
    });
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failuresA + failuresB + failuresC, 0) << m_log.text();
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x20, IOEXP_REG_OUTPUT), 0x22);
    EXPECT_EQ(viewRegister(*m_device, 0x11000, 0x21, IOEXP_REG_OUTPUT), static_cast<uint8_t>(kRounds - 1));
}

}  // namespace
