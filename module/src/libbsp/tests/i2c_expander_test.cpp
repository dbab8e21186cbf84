// Expander and master sequences against a scripted register device.
#include "bsp/i2cExpander.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "scripted_i2c_device.h"

namespace {

// Master 0's control, status, transmit, receive and GPO registers, at offsets 0x100, 0x104, 0x108,
// 0x10C and 0x124 from base 0x10000. Master 1 sits at base 0x11000, as ExpanderTables checks.
constexpr uint32_t kCtrl0 = 0x10100, kStatus0 = 0x10104, kTx0 = 0x10108, kRx0 = 0x1010C, kGpo0 = 0x10124;
// There is no GPO constant for master 1 because reset drives master 0's GPO line, whichever master
// is asked.
constexpr uint32_t kCtrl1 = 0x11100, kStatus1 = 0x11104, kTx1 = 0x11108, kRx1 = 0x1110C;

// Status words: idle, busy with the FIFOs empty, busy with a byte received.
constexpr uint32_t kIdle = 0xC0, kBusy = 0xC4, kByteIn = 0x84;

class ExpanderTest : public ::testing::Test {
protected:
    ExpanderTest()
    {
        // Instead of sleeping, each wait is logged on the device as an S entry, so sequences can
        // check the duration, as in S(1), S(100) and S(1000).
        for (I2CController* c : {&m_master0, &m_master1})
            c->setSleeper([this](std::chrono::milliseconds wait) { m_device.recordWait(wait.count()); });
    }

    // Declared before the masters that hold its address, so it is built first and destroyed last.
    ScriptedI2cDevice m_device;
    LogCapture m_log;
    I2CController m_master0{&m_device, 0};
    I2CController m_master1{&m_device, 1};
    IOExpander m_dds{IOEXP_DDS, &m_master0};
    IOExpander m_rf{IOEXP_RF, &m_master1};
    IOExpander m_clock{IOEXP_CLOCK, &m_master1};
};

TEST_F(ExpanderTest, WriteSendsAddressRegisterAndDataAroundTheBusHandshake)
{
    m_device.statusAnswers = {kIdle, kBusy};
    EXPECT_EQ(m_dds.write(1, 0x5A), I2CStatus::Ok);
    // The write address 0x40 is the 7-bit expander address 0x20 shifted left one place. Then come
    // the register byte, start 0x0D, a wait for busy, stop 0x01, and the data byte.
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{R(kStatus0, kIdle), W(kTx0, 0x40), W(kTx0, 0x01), W(kCtrl0, 0x0D),
                                                      R(kStatus0, kBusy), W(kCtrl0, 0x01), W(kTx0, 0x5A)}));
}

TEST_F(ExpanderTest, ReadRestartsWithTheReadAddressAndTakesTheReceivedByte)
{
    m_device.statusAnswers = {kIdle, kBusy, kByteIn};
    m_device.receivedByte = 0x8B;
    uint8_t value = 0;
    EXPECT_EQ(m_clock.read(0, value), I2CStatus::Ok);
    EXPECT_EQ(value, 0x8B);
    // The clock expander is at 0x42, which is 0x21 shifted left. After the register byte, control
    // 0x35 and address 0x43 (0x42 with the read bit set) restart the transfer. Once 0x40 clears
    // (0xC4 to 0x84), a stop is written and RX is read.
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{R(kStatus1, kIdle), W(kTx1, 0x42), W(kTx1, 0x00), W(kCtrl1, 0x0D),
                                                      R(kStatus1, kBusy), W(kCtrl1, 0x35), W(kTx1, 0x43),
                                                      R(kStatus1, kByteIn), W(kCtrl1, 0x01), R(kRx1, 0x8B)}));
}

// Answers are the queued status values; stuckStatus repeats after them. statusReads is the
// expected number of status polls.
struct TimeOut {
    const char* name;
    bool isRead;
    std::deque<uint32_t> answers;
    uint32_t stuckStatus;
    I2CStatus expected;
    size_t statusReads;
    const char* logText;
    std::vector<Access> writes;  // every write of the transfer
};

TEST_F(ExpanderTest, ATimedOutWaitStopsTheTransferAfterAThousandPolls)
{
    // The address phase that every case sends once the bus is found free.
    const std::vector<Access> started = {W(kTx1, 0x40), W(kTx1, 0x01), W(kCtrl1, 0x0D)};
    auto then = [&](std::vector<Access> more) {
        std::vector<Access> all = started;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    // The logs give masks in decimal: 4 is 0x04, 64 is 0x40, 128 is 0x80. With no answers, 1000
    // polls end the wait. Each answer that passes an earlier wait adds one poll: 1001 for one
    // answer, 1002 for idle then busy. Every case ends with stop 0x01.
    const TimeOut cases[] = {
        {"write, bus never free",
         false,
         {},
         0x04,
         I2CStatus::BusBusy,
         1000,
         "I2C Time Out. bit 4 stays high",
         {W(kCtrl1, 0x01)}},
        {"write, bus never busy",
         false,
         {kIdle},
         kIdle,
         I2CStatus::AddressPhase,
         1001,
         "I2C Time Out. bit 4 stays low",
         then({W(kCtrl1, 0x01)})},
        {"read, bus never free",
         true,
         {},
         0x04,
         I2CStatus::BusBusy,
         1000,
         "I2C Time Out. bit 4 stays high",
         {W(kCtrl1, 0x01)}},
        {"read, bytes never sent",
         true,
         {0x40},
         0x44,
         I2CStatus::AddressPhase,
         1001,
         "I2C Time Out. bit 128 stays low",
         then({W(kCtrl1, 0x01)})},
        {"read, no byte received",
         true,
         {kIdle, kBusy},
         kBusy,
         I2CStatus::NoData,
         1002,
         "I2C Time Out. bit 64 stays high",
         then({W(kCtrl1, 0x35), W(kTx1, 0x41), W(kCtrl1, 0x01)})},
    };
    for (const TimeOut& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.accesses.clear();
        m_device.statusAnswers = c.answers;
        m_device.statusDefault = c.stuckStatus;
        // The sentinel shows whether a failed read leaves the out-value unchanged.
        uint8_t value = 0x77;
        const I2CStatus status = c.isRead ? m_rf.read(1, value) : m_rf.write(1, 0x5A);
        EXPECT_EQ(status, c.expected);
        EXPECT_EQ(value, 0x77) << "the out-value is left alone";
        EXPECT_EQ(m_device.count('R', kStatus1), c.statusReads);
        EXPECT_EQ(m_device.count('R', kRx1), 0u);
        EXPECT_EQ(m_device.writes(), c.writes);
        EXPECT_TRUE(m_log.contains(c.logText)) << m_log.text();
    }
}

TEST_F(ExpanderTest, ReadModifyWriteChangesOnlyTheGivenBits)
{
    struct Case {
        const char* name;
        std::function<I2CStatus(IOExpander&)> operation;
        uint8_t written;
    };
    // Each case starts from the received byte 0x06. setBit 5 gives 0x26 and clearBit 1 gives 0x04.
    // Bits 8 and 40 leave 0x06 unchanged. rmw(0x60, 0xFF) gives (0x06 & ~0x60) | 0x60 = 0x66.
    const Case cases[] = {
        {"setBit(1, 5)", [](IOExpander& e) { return e.setBit(1, 5); }, 0x26},
        {"clearBit(1, 1)", [](IOExpander& e) { return e.clearBit(1, 1); }, 0x04},
        {"setBit beyond the register", [](IOExpander& e) { return e.setBit(1, 8); }, 0x06},
        {"setBit(1, 40)", [](IOExpander& e) { return e.setBit(1, 40); }, 0x06},
        {"rmw(1, 0x60, 0xFF)", [](IOExpander& e) { return e.rmw(1, 0x60, 0xFF); }, 0x66},
        {"rmw(1, 0x06, 0x00)", [](IOExpander& e) { return e.rmw(1, 0x06, 0x00); }, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_device.accesses.clear();
        // Idle, busy and byte-in serve the read transfer; idle and busy serve the write-back.
        m_device.statusAnswers = {kIdle, kBusy, kByteIn, kIdle, kBusy};
        m_device.receivedByte = 0x06;
        EXPECT_EQ(c.operation(m_rf), I2CStatus::Ok);
        ASSERT_FALSE(m_device.accesses.empty());
        EXPECT_EQ(m_device.accesses.back(), W(kTx1, c.written));
        EXPECT_EQ(m_device.count('W', kTx1), 6u) << "one read and one write transfer, three bytes each";
    }
}

TEST_F(ExpanderTest, NothingIsWrittenBackAfterAFailedRead)
{
    const std::vector<std::function<I2CStatus(IOExpander&)>> operations = {
        [](IOExpander& e) { return e.rmw(1, 0x60, 0x20); },
        [](IOExpander& e) { return e.setBit(1, 5); },
        [](IOExpander& e) { return e.clearBit(1, 2); },
    };
    for (const auto& operation : operations) {
        m_device.accesses.clear();
        m_device.statusAnswers = {kIdle, kBusy};
        // From now on every status poll sees busy, so the byte never arrives and the read times
        // out.
        m_device.statusDefault = kBusy;  // no byte ever arrives
        EXPECT_EQ(operation(m_rf), I2CStatus::NoData);
        // Only the read transfer's bytes went out: address, register, read address.
        EXPECT_EQ(m_device.count('W', kTx1), 3u);
        EXPECT_EQ(m_device.accesses.back(), W(kCtrl1, 0x01));
    }
    EXPECT_TRUE(m_log.contains("IO Expander 1: register 1 not changed, read failed"));
}

TEST_F(ExpanderTest, ARefusedRegisterAccessEndsTheTransferWithADeviceError)
{
    m_device.refusedWrites = {kTx0};
    EXPECT_EQ(m_dds.write(1, 0x01), I2CStatus::DeviceError);
    // After the refused transmit write, nothing else is sent except the stop.
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{R(kStatus0, kIdle), W(kTx0, 0x40), W(kCtrl0, 0x01)}));

    m_device.refusedWrites.clear();
    m_device.refusedReads = {kStatus0};
    m_device.accesses.clear();
    uint8_t value = 0x55;
    EXPECT_EQ(m_dds.read(1, value), I2CStatus::DeviceError);
    EXPECT_EQ(value, 0x55);
    // The refused status read is logged with value 0, and the stop is still written. The refusal
    // ends the transfer without counting as a timeout.
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{R(kStatus0, 0), W(kCtrl0, 0x01)}));
    EXPECT_FALSE(m_log.contains("Time Out"));

    m_device.refusedReads = {kRx0};
    m_device.accesses.clear();
    m_device.statusAnswers = {kIdle, kBusy, kByteIn};
    // The handshake completes, but the RX read is refused, so the value stays 0x55.
    EXPECT_EQ(m_dds.read(1, value), I2CStatus::DeviceError);
    EXPECT_EQ(value, 0x55);
}

TEST_F(ExpanderTest, InitWritesTheDirectionRegister)
{
    m_device.statusAnswers = {kIdle, kBusy};
    EXPECT_EQ(m_clock.init(), I2CStatus::Ok);
    // Register 3 gets the clock expander's direction 0x70, the same value the simulated test reads
    // back from chip 0x21.
    EXPECT_EQ(m_device.writes(),
              (std::vector<Access>{W(kTx1, 0x42), W(kTx1, 0x03), W(kCtrl1, 0x0D), W(kCtrl1, 0x01), W(kTx1, 0x70)}));
    EXPECT_TRUE(m_log.contains("IO Expander 2 init completed"));

    // A stuck busy bit makes the DDS expander's init fail on the bus-free wait.
    m_device.statusDefault = 0x04;
    EXPECT_EQ(m_dds.init(), I2CStatus::BusBusy);
    EXPECT_TRUE(m_log.contains("IO Expander 0 init failed"));
}

TEST_F(ExpanderTest, MasterSetUpPulsesTheResetBitAroundAOneMillisecondWait)
{
    EXPECT_TRUE(m_master1.init());
    // Control is read and modified: 0x01 becomes 0x05 for one millisecond, then goes back to 0x01.
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{W(0x11028, 0), W(kCtrl1, 0x01), R(kCtrl1, 0x01), W(kCtrl1, 0x05),
                                                      S(1), R(kCtrl1, 0x05), W(kCtrl1, 0x01)}));
    EXPECT_TRUE(m_log.contains("I2CController initialized at base 0x00011000"));
}

TEST_F(ExpanderTest, ResetDrivesMasterZerosLinesWhicheverMasterIsAsked)
{
    // Presetting control shows the reset bit being ORed onto the existing bits.
    m_device.registers[kCtrl0] = 0x01;
    EXPECT_TRUE(m_master1.reset());
    EXPECT_EQ(m_device.accesses, (std::vector<Access>{R(kCtrl0, 0x01), W(kCtrl0, 0x05), S(100), R(kCtrl0, 0x05),
                                                      W(kCtrl0, 0x01), W(kGpo0, 0), S(1000), W(kGpo0, 1)}));
    EXPECT_TRUE(m_log.contains("IO Expanders reset"));

    m_device.accesses.clear();
    m_device.refusedWrites = {kGpo0};
    EXPECT_FALSE(m_master0.reset());
    // After a refused write the sequence stops.
    EXPECT_EQ(m_device.accesses.back(), W(kGpo0, 0)) << "no wait and no release after a refused write";
}

TEST(ExpanderWithoutDevice, EveryOperationDoesNothing)
{
    ScriptedI2cDevice device;
    // One master has no device and the other uses index 2, which has no master.
    I2CController noDevice(nullptr, 0);
    I2CController noMaster(&device, 2);
    IOExpander onNoDevice(IOEXP_RF, &noDevice);
    IOExpander onNoMaster(IOEXP_RF, &noMaster);
    // IOEXP_MAX is outside the expander table.
    IOExpander outsideTable(IOEXP_MAX, &noDevice);
    EXPECT_FALSE(noDevice.init());
    EXPECT_FALSE(noDevice.reset());
    EXPECT_FALSE(noMaster.init());
    for (IOExpander* e : {&onNoDevice, &onNoMaster, &outsideTable}) {
        uint8_t value = 0x12;
        EXPECT_EQ(e->read(1, value), I2CStatus::NoDevice);
        EXPECT_EQ(value, 0x12);
        EXPECT_EQ(e->write(1, 0), I2CStatus::NoDevice);
        EXPECT_EQ(e->setBit(1, 0), I2CStatus::NoDevice);
        EXPECT_FALSE(e->statusWait(0x10104, 0x04, false));
    }
    // None of these operations reached the device.
    EXPECT_TRUE(device.accesses.empty());
}

TEST(ExpanderTables, MastersAndExpandersAsTheBoardHasThem)
{
    EXPECT_EQ(controllerInitInfo[0].baseAddr, 0x10000u);
    EXPECT_EQ(controllerInitInfo[1].baseAddr, 0x11000u);
    EXPECT_EQ(controllerInitInfo[1].initSize, 8);
    EXPECT_EQ(commonInitArr[3].reg, 0x134);
    EXPECT_EQ(commonInitArr[3].val, 0x32);
    ScriptedI2cDevice device;
    I2CController master(&device, 1);
    IOExpander clock(IOEXP_CLOCK, &master);
    EXPECT_EQ(clock.address(), 0x42);
    EXPECT_EQ(clock.direction(), 0x70);
    EXPECT_EQ(expanderInitInfo[IOEXP_DDS].controller, 0);
    EXPECT_EQ(expanderInitInfo[IOEXP_RF].controller, 1);
    // Constructing a master and an expander does no register access.
    EXPECT_TRUE(device.accesses.empty()) << "building writes nothing";
}

}  // namespace
