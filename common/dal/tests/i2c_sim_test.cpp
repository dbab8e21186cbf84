/*
 * Drives the I2C simulation through plain register accesses on a MemoryDalDevice, the way module
 * code does. ExpanderPort wraps one expander on one master: it writes the transmit FIFO and
 * control register in order and polls the status register between steps. A board is built from an
 * expander list and the module's memory map. The tests cover transfers on each master, status
 * bits, absent chips, the reset line, the read-only expander views, a device with no simulation
 * and refused expander lists.
 */
#include "i2c_sim.h"
#include "memory_dal_device.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

namespace {

using kavri::testsupport::TempRoot;

constexpr uint32_t kMaster0 = 0x10000;
constexpr uint32_t kMaster1 = 0x11000;
// Comma-separated master-base/7-bit-address entries with an optional third field for the input pin
// levels; here the clock expander at 0x21 on master 1 has pins reading 0xCF.
const std::string kBoardExpanders = "0x10000/0x20,0x11000/0x20,0x11000/0x21/0xCF";
const std::string kModuleMap = std::string(KAVRI_SIM_MODULE_DIR) + "/memory_map.db";

// The module's expander transfers: status handshakes bounded by 1000 status reads.
class ExpanderPort {
public:
    // The stored address is already shifted for the bus: 0x20 becomes the write address 0x40, and
    // read() ORs in 1 to get 0x41.
    ExpanderPort(DalDevice& device, uint32_t base, uint8_t address7)
        : m_device(device), m_base(base), m_address(static_cast<uint8_t>(address7 << 1))
    {}

    // Bit 2 of the control register is set and then cleared as a pulse; after this the first test
    // sees status 0xC0.
    void initMaster()
    {
        m_device.regWrite(m_base + 0x028, 0);
        m_device.regWrite(m_base + dal::I2C_CONTROL, 0x01);
        m_device.setBit(m_base + dal::I2C_CONTROL, 2);
        m_device.clearBit(m_base + dal::I2C_CONTROL, 2);
    }

    // The status test shows 0x04 set while the bus is busy. This waits for a free bus, sends the
    // address and register, starts with 0x0D, waits for busy, writes 0x01 and then queues the
    // value; no step waits for an acknowledgement, so true means only that the handshake ran.
    bool write(uint8_t reg, uint8_t value)
    {
        if (!waitStatus(0x04, false)) return stop(false);
        transmit(m_address);
        transmit(reg);
        control(0x0D);
        if (!waitStatus(0x04, true)) return stop(false);
        control(0x01);
        transmit(value);
        return true;
    }

    // Each failed wait returns its own code above 0xFF, so it cannot be mistaken for a received
    // byte: 0xA001 bus never free, 0xA002 transmit not drained, 0xA003 no byte received.
    uint32_t read(uint8_t reg)
    {
        if (!waitStatus(0x04, false)) return stop(0xA001);
        transmit(m_address);
        transmit(reg);
        control(0x0D);
        // In the status test 0x80 clears while transmit bytes wait, so this waits for the address
        // and register to be sent.
        if (!waitStatus(0x80, true)) return stop(0xA002);
        control(0x35);
        transmit(static_cast<uint8_t>(m_address | 1));
        // In the status test 0x40 clears once a byte has been received.
        if (!waitStatus(0x40, false)) return stop(0xA003);
        control(0x01);
        uint32_t byte = 0;
        m_device.regRead(m_base + dal::I2C_RX_FIFO, byte);
        return byte;
    }

    uint32_t status()
    {
        uint32_t value = 0;
        // A failed read marks the test as failed but still returns 0.
        EXPECT_EQ(m_device.regRead(m_base + dal::I2C_STATUS, value), DAL_OK);
        return value;
    }

    // Counts every status poll across all waits; the test without a simulation expects exactly
    // 1000.
    int statusReads = 0;

private:
    // Returns as soon as the masked bits are all set when set is true, or not all set when set is
    // false; for example, mask 0x04 with set false on status 0xC0 returns true on the first poll.
    bool waitStatus(uint32_t mask, bool set)
    {
        for (int i = 0; i < 1000; ++i) {
            ++statusReads;
            if (((status() & mask) == mask) == set) return true;
        }
        return false;
    }
    template <typename T>
    T stop(T result)
    {
        control(0x01);
        return result;
    }
    void transmit(uint8_t byte) { EXPECT_EQ(m_device.regWrite(m_base + dal::I2C_TX_FIFO, byte), DAL_OK); }
    void control(uint32_t value) { EXPECT_EQ(m_device.regWrite(m_base + dal::I2C_CONTROL, value), DAL_OK); }

    DalDevice& m_device;
    uint32_t m_base;
    uint8_t m_address;
};

// The sentinel stays in place if the view read is refused.
uint32_t view(DalDevice& device, uint32_t base, uint8_t address7)
{
    uint32_t value = 0xDEADBEEF;
    EXPECT_EQ(device.regRead(base + dal::I2C_EXPANDER_VIEW + 4u * address7, value), DAL_OK);
    return value;
}

// A refused list is reported with its reason, but a device is still built with whatever fromSpec
// returned.
std::unique_ptr<MemoryDalDevice> boardDevice(const std::string& expanders = kBoardExpanders)
{
    std::string why;
    auto simulation = dal::I2cSimulation::fromSpec(expanders, why);
    EXPECT_TRUE(simulation) << why;
    return std::make_unique<MemoryDalDevice>(kModuleMap, std::move(simulation));
}

TEST(I2cSimulation, ExpanderWritesAndReadsCompleteOnEachMaster)
{
    auto device = boardDevice();
    ExpanderPort dds(*device, kMaster0, 0x20);
    ExpanderPort rf(*device, kMaster1, 0x20);
    ExpanderPort clock(*device, kMaster1, 0x21);
    dds.initMaster();
    rf.initMaster();
    // 0xC0 is the idle status: the transmit-empty and receive-empty bits set and the busy bit
    // clear.
    EXPECT_EQ(dds.status(), 0xC0u) << "idle after the set-up pulse";

    EXPECT_EQ(view(*device, kMaster0, 0x20), 0xFF00FFFFu) << "power-on: outputs high, all lines inputs";
    ASSERT_TRUE(dds.write(3, 0x00));
    ASSERT_TRUE(dds.write(1, 0x5A));
    EXPECT_EQ(dds.status(), 0xC0u);
    // After register 3 is set to 0 every line is an output, so the pin byte follows the written
    // 0x5A.
    EXPECT_EQ(view(*device, kMaster0, 0x20), 0x00005A5Au);
    EXPECT_EQ(dds.read(1), 0x5Au);
    EXPECT_EQ(dds.read(0), 0x5Au) << "output lines read back their level";
    EXPECT_EQ(dds.read(3), 0x00u);

    // The same address on the other master is another chip.
    EXPECT_EQ(view(*device, kMaster1, 0x20), 0xFF00FFFFu);
    ASSERT_TRUE(rf.write(1, 0x06));
    EXPECT_EQ(rf.read(1), 0x06u);
    EXPECT_EQ(dds.read(1), 0x5Au);

    // Clock expander: lines 4-6 inputs; the pins read 0xCF.
    ASSERT_TRUE(clock.write(3, 0x70));
    ASSERT_TRUE(clock.write(1, 0x8B));
    EXPECT_EQ(clock.read(1), 0x8Bu);
    // Input lines take the pin levels and output lines the written value: 0xCF & 0x70 is 0x40,
    // 0x8B & 0x8F is 0x8B, giving 0xCB.
    EXPECT_EQ(clock.read(0), (0xCFu & 0x70u) | (0x8Bu & 0x8Fu));
    EXPECT_EQ(clock.status(), 0xC0u);

    uint32_t control = 0;
    ASSERT_EQ(device->regRead(kMaster1 + dal::I2C_CONTROL, control), DAL_OK);
    EXPECT_EQ(control, 0x01u) << "every transfer leaves the master enabled and stopped";
}

TEST(I2cSimulation, ReadModifyWriteOfAnExpanderRegister)
{
    auto device = boardDevice();
    ExpanderPort rf(*device, kMaster1, 0x20);
    rf.initMaster();
    ASSERT_TRUE(rf.write(1, 0x06));
    const uint32_t current = rf.read(1);
    ASSERT_TRUE(rf.write(1, static_cast<uint8_t>(current | (1u << 5))));
    // 0x06 with bit 5 set is 0x26.
    EXPECT_EQ(rf.read(1), 0x26u);
}

TEST(I2cSimulation, StatusFollowsTheFifosAndTheBus)
{
    auto device = boardDevice();
    ExpanderPort dds(*device, kMaster0, 0x20);
    dds.initMaster();
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_TX_FIFO, 0x40), DAL_OK);
    EXPECT_EQ(dds.status(), 0x40u) << "bytes waiting: transmit FIFO not empty, bus free";
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_TX_FIFO, 0x01), DAL_OK);
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_CONTROL, 0x0D), DAL_OK);
    // 0x40 was sent as the address and 0x01 as the register.
    EXPECT_EQ(dds.status(), 0xC4u) << "address sent: bus busy, FIFOs empty";
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_CONTROL, 0x35), DAL_OK);
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_TX_FIFO, 0x41), DAL_OK);
    EXPECT_EQ(dds.status(), 0x84u) << "one byte received";
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_CONTROL, 0x01), DAL_OK);
    EXPECT_EQ(dds.status(), 0x80u);
    uint32_t byte = 0;
    ASSERT_EQ(device->regRead(kMaster0 + dal::I2C_RX_FIFO, byte), DAL_OK);
    // The byte is register 1 at its power-on value 0xFF, as the view shows before any write.
    EXPECT_EQ(byte, 0xFFu);
    EXPECT_EQ(dds.status(), 0xC0u);
}

TEST(I2cSimulation, AbsentExpanderSwallowsWritesAndDeliversNothing)
{
    auto device = boardDevice();
    ExpanderPort ghost(*device, kMaster0, 0x25);
    ghost.initMaster();
    // write() returns true because it never waits for an answer from the chip.
    EXPECT_TRUE(ghost.write(1, 0x12)) << "the handshake completes; nobody listens";
    // The third wait fails because no byte ever arrives.
    EXPECT_EQ(ghost.read(1), 0xA003u);
    EXPECT_EQ(ghost.status(), 0xC0u);
    uint32_t value = 0;
    // An address that is not in the expander list has no view.
    EXPECT_EQ(device->regRead(kMaster0 + dal::I2C_EXPANDER_VIEW + 4 * 0x25, value), DAL_ERR_INVALID_ARG);
}

TEST(I2cSimulation, ResetLineOfMasterZeroHoldsEveryExpander)
{
    auto device = boardDevice();
    ExpanderPort dds(*device, kMaster0, 0x20);
    ExpanderPort rf(*device, kMaster1, 0x20);
    dds.initMaster();
    rf.initMaster();
    ASSERT_TRUE(rf.write(1, 0x00));
    ASSERT_TRUE(rf.write(3, 0x00));

    // The output of master 0 holds every listed expander in reset, including those on master 1.
    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_GPO, 0), DAL_OK);
    EXPECT_EQ(view(*device, kMaster1, 0x20), 0xFF00FFFFu) << "power-on values";
    EXPECT_TRUE(rf.write(1, 0x11));
    EXPECT_EQ(rf.read(1), 0xA003u) << "held in reset: no answer";

    ASSERT_EQ(device->regWrite(kMaster0 + dal::I2C_GPO, 1), DAL_OK);
    // After release the expander answers with its power-on value; the earlier writes were lost in
    // the reset.
    EXPECT_EQ(rf.read(1), 0xFFu);
    // The other master's output drives nothing.
    ASSERT_EQ(device->regWrite(kMaster1 + dal::I2C_GPO, 0), DAL_OK);
    EXPECT_EQ(rf.read(1), 0xFFu);
}

TEST(I2cSimulation, ExpanderViewsAreReadOnlyAndOutsideTheMap)
{
    auto device = boardDevice();
    EXPECT_EQ(device->regWrite(kMaster0 + dal::I2C_EXPANDER_VIEW + 4 * 0x20, 1), DAL_ERR_NOT_SUPPORTED);
    uint32_t value = 0;
    // A view address that is not a multiple of 4 past the view base is refused.
    EXPECT_EQ(device->regRead(kMaster0 + dal::I2C_EXPANDER_VIEW + 4 * 0x20 + 2, value), DAL_ERR_INVALID_ARG);
    // 0x12000 is not a master in the expander list.
    EXPECT_EQ(device->regRead(0x12000 + dal::I2C_EXPANDER_VIEW + 4 * 0x20, value), DAL_ERR_INVALID_ARG);
}

TEST(I2cSimulation, WithoutSimulationABusyStatusTimesOut)
{
    TempRoot dir{false};
    // Control, status and transmit FIFO only, with status fixed at 0x04 so the bus always reads
    // busy.
    MemoryDalDevice device(dir.create("map.db", "0x10100 | RW | 0x1\n"
                                                "0x10104 | RO | 0x04\n"
                                                "0x10108 | WO | 0x0\n"));
    ExpanderPort dds(device, kMaster0, 0x20);
    EXPECT_FALSE(dds.write(1, 0x12));
    // The first wait polls all 1000 times and the transfer never starts.
    EXPECT_EQ(dds.statusReads, 1000);
    uint32_t control = 0;
    ASSERT_EQ(device.regRead(kMaster0 + dal::I2C_CONTROL, control), DAL_OK);
    // The failed write still ends by writing 0x01 to control through stop().
    EXPECT_EQ(control, 0x01u);
}

TEST(I2cSimulation, MalformedExpanderListsAreRefused)
{
    const char* cases[] = {
        "",
        "0x10000",
        "0x10000/0x80",
        "0x10001/0x20",
        "0x10000/0x20/0x100",
        "x/0x20",
        "0x10000/0x20,",
        "0x10000/0x20,0x10000/0x20",
        "0x10000/0x20/0xFF/0x1",
        "10000/20",
    };
    for (const char* spec : cases) {
        std::string why;
        EXPECT_FALSE(dal::I2cSimulation::fromSpec(spec, why)) << spec;
        EXPECT_FALSE(why.empty()) << spec;
    }
    std::string why;
    // Spaces around fields and separators are allowed; 0x7F is the highest 7-bit address and the
    // pin field may be 0.
    EXPECT_TRUE(dal::I2cSimulation::fromSpec(" 0x10000 / 0x20 , 0x11000/0x7F/0x0 ", why)) << why;
}

}  // namespace
