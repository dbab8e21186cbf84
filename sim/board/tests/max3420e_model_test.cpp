// The simulated USB device controller through its SPI frames and its host side, and the
// simulated host's socket.
#include "sim_board/board_state.h"
#include "sim_board/max3420e_model.h"

#include "testsupport/scoped_env.h"
#include "testsupport/sim_usb_host.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::BoardProfile;
using kavri::sim_board::ControlAnswer;
using kavri::sim_board::HandshakeKind;
using kavri::sim_board::Max3420eModel;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SimUsbHost;
using kavri::testsupport::TempRoot;
using Bytes = std::vector<uint8_t>;
using Reg = Max3420eModel;  // its register numbers

// SetUp writes the portable profile into the temporary root held by m_root. m_chip is declared
// after it, so it is built after that root exists.
class Max3420eModelTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable)); }

    void write(uint8_t reg, const Bytes& bytes, bool ackstat = false)
    {
        // The command byte holds the register number in bits 7..3, with 0x02 marking a write and
        // 0x01 the ACKSTAT bit. For example, register 15 gives 15 << 3 | 0x02 = 0x7A.
        Bytes frame = {static_cast<uint8_t>(reg << 3 | 0x02 | (ackstat ? 1 : 0))};
        frame.insert(frame.end(), bytes.begin(), bytes.end());
        // Passing a null answer buffer means no bytes are taken back.
        m_chip.transfer(frame.data(), nullptr, frame.size());
    }
    Bytes read(uint8_t reg, size_t count = 1)
    {
        // The write bit is clear, so this is a read. The answer is prefilled with 0xAA so that
        // unfilled bytes would show, and the byte clocked during the command is dropped.
        Bytes frame(count + 1, 0);
        frame[0] = static_cast<uint8_t>(reg << 3);
        Bytes answer(frame.size(), 0xAA);
        m_chip.transfer(frame.data(), answer.data(), frame.size());
        return Bytes(answer.begin() + 1, answer.end());
    }
    uint8_t read1(uint8_t reg) { return read(reg).at(0); }
    // 0x48 differs from the 0x40 written later to disconnect only by 0x08, so that bit is what
    // lets the host reach the chip.
    void connect() { write(Reg::USBCTL, {0x48}); }

    TempRoot m_root;
    Max3420eModel m_chip;
};

TEST_F(Max3420eModelTest, RegistersFlagsAndChipReset)
{
    for (uint8_t reg : {Reg::EPIEN, Reg::USBIEN, Reg::CPUCTL, Reg::PINCTL}) {
        write(reg, {0x5A});
        EXPECT_EQ(read1(reg), 0x5A) << int(reg);
    }
    write(Reg::FNADDR, {0x33});
    // FNADDR takes no SPI write; it is set only by a SET_ADDRESS request, as the control test
    // shows.
    EXPECT_EQ(read1(Reg::FNADDR), 0);
    EXPECT_EQ(read(25, 2), (Bytes{0, 0}));
    // The IN buffers are available; writing 1 does not take that away.
    EXPECT_EQ(read1(Reg::EPIRQ), 0x19);
    write(Reg::EPIRQ, {0xFF});
    // Writing 0xFF does not clear the IN-buffer flags: they leave only when a buffer is armed.
    EXPECT_EQ(read1(Reg::EPIRQ), 0x19);
    // Outputs read back, the wake input reads high until pulled low.
    write(Reg::GPIO, {0xFF});
    // The output bits 0x0F read back, and 0x40 is the wake input. The next line shows it dropping
    // to 0x0F when that input is pulled low.
    EXPECT_EQ(read1(Reg::GPIO), 0x4F);
    m_chip.setWakeInput(false);
    EXPECT_EQ(read1(Reg::GPIO), 0x0F);

    // Held in reset the chip takes no writes but Reg::PINCTL's and Reg::USBCTL's, and keeps Reg::PINCTL.
    write(Reg::USBCTL, {0x20});
    EXPECT_EQ(read1(Reg::USBIRQ) & 0x01, 0);
    write(Reg::EPIEN, {0x3F});
    EXPECT_EQ(read1(Reg::EPIEN), 0);
    EXPECT_EQ(read1(Reg::PINCTL), 0x5A);
    write(Reg::USBCTL, {0x00});
    EXPECT_EQ(read1(Reg::USBIRQ) & 0x01, 0x01);
    write(Reg::USBIRQ, {0x01});
    EXPECT_EQ(read1(Reg::USBIRQ) & 0x01, 0);

    // This failure setting stops a reset cycle from raising 0x01. ScopedEnv undoes it when the
    // test ends.
    ScopedEnv fail("KAVRI_SIM_FAIL", "usb:oscok");
    write(Reg::USBCTL, {0x20});
    write(Reg::USBCTL, {0x00});
    EXPECT_EQ(read1(Reg::USBIRQ) & 0x01, 0);
}

TEST_F(Max3420eModelTest, EndpointBuffersAndTheirCounts)
{
    connect();
    // EP1-OUT: one report waits until OUT1DAV is cleared; longer ones keep 64 bytes.
    EXPECT_EQ(m_chip.outReport({'a', 'b', 'c'}), HandshakeKind::Ack);
    EXPECT_EQ(read1(Reg::EPIRQ) & 0x04, 0x04);
    EXPECT_EQ(read1(Reg::EP1OUTBC), 3);
    EXPECT_EQ(read(Reg::EP1OUTFIFO, 3), (Bytes{'a', 'b', 'c'}));
    // A second report is NAKed while the first still waits, and the first is kept.
    EXPECT_EQ(m_chip.outReport({'d'}), HandshakeKind::Nak);
    write(Reg::EPIRQ, {0x04});
    EXPECT_EQ(read1(Reg::EP1OUTBC), 0);
    // An 80-byte report is still acked, but only 64 bytes are kept.
    EXPECT_EQ(m_chip.outReport(Bytes(80, 'x')), HandshakeKind::Ack);
    EXPECT_EQ(read1(Reg::EP1OUTBC), 64);

    // EP3-IN: armed by its byte count, at most 64 bytes, available again once taken.
    EXPECT_EQ(m_chip.inPoll().kind, HandshakeKind::Nak);
    write(Reg::EP3INFIFO, {1, 2, 3});
    // Writing the count arms the buffer and takes away its 0x10 available flag until the host
    // polls it.
    write(Reg::EP3INBC, {3});
    EXPECT_EQ(read1(Reg::EPIRQ) & 0x10, 0);
    EXPECT_EQ(m_chip.inPoll().data, (Bytes{1, 2, 3}));
    EXPECT_EQ(read1(Reg::EPIRQ) & 0x10, 0x10);
    EXPECT_EQ(m_chip.inPoll().kind, HandshakeKind::Nak);
    write(Reg::EP3INFIFO, Bytes(100, 7));
    // A count of 200 with 100 bytes written still hands the host only 64 bytes.
    write(Reg::EP3INBC, {200});
    EXPECT_EQ(m_chip.inPoll().data, Bytes(64, 7));
    write(Reg::EPSTALLS, {0x10});
    EXPECT_EQ(m_chip.inPoll().kind, HandshakeKind::Stall);
}

TEST_F(Max3420eModelTest, ControlTransfersAndBusReset)
{
    connect();
    // This is a standard SET_ADDRESS request (bRequest 0x05) for address 0x0C.
    const kavri::sim_board::SetupPacket setAddress = {0x00, 0x05, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00};
    m_chip.setup(setAddress);
    EXPECT_FALSE(m_chip.controlAnswer());
    EXPECT_EQ(read1(Reg::EPIRQ) & 0x20, 0x20);
    EXPECT_EQ(read(Reg::SUDFIFO, 8), Bytes(setAddress.begin(), setAddress.end()));
    // Plain reads of FNADDR do not finish the request; only the read with ACKSTAT set below does,
    // and the address from the SETUP takes effect then.
    read(Reg::FNADDR);
    EXPECT_FALSE(m_chip.controlAnswer());
    read(Reg::FNADDR);
    m_chip.transfer(Bytes{Reg::FNADDR << 3 | 0x01, 0}.data(), nullptr, 2);  // rregAS
    ASSERT_TRUE(m_chip.controlAnswer());
    EXPECT_EQ(m_chip.controlAnswer()->kind, ControlAnswer::Ack);
    EXPECT_EQ(read1(Reg::FNADDR), 0x0C);

    // A stall ends the request; the next SETUP clears it.
    m_chip.setup(setAddress);
    // 0x23 stalls the control request. The next SETUP clears EPSTALLS back to 0.
    write(Reg::EPSTALLS, {0x23});
    EXPECT_EQ(m_chip.controlAnswer()->kind, ControlAnswer::Stall);
    m_chip.setup(setAddress);
    EXPECT_EQ(read1(Reg::EPSTALLS), 0);

    write(Reg::EPIEN, {0x3F});
    write(Reg::USBIEN, {0xFF});
    write(Reg::USBIRQ, {0xFF});
    m_chip.busReset();
    EXPECT_EQ(read1(Reg::FNADDR), 0);
    EXPECT_EQ(read1(Reg::EPIEN), 0);
    // Bus reset clears FNADDR and EPIEN but does not zero USBIEN or USBIRQ; these are the exact
    // values it leaves.
    EXPECT_EQ(read1(Reg::USBIEN), 0xE8);
    EXPECT_EQ(read1(Reg::USBIRQ), 0x8C);

    // Nothing reaches a chip that is not connected.
    write(Reg::USBCTL, {0x40});
    m_chip.setup(setAddress);
    EXPECT_EQ(m_chip.controlAnswer()->kind, ControlAnswer::Silent);
    EXPECT_EQ(m_chip.outReport({1}), HandshakeKind::Silent);
    EXPECT_EQ(m_chip.inPoll().kind, HandshakeKind::Silent);
}

TEST_F(Max3420eModelTest, InterruptLineFollowsEnabledFlagsOnTheProfilesPin)
{
    struct Case {
        BoardProfile profile;
        int pin;
    };
    // The portable profile routes the interrupt to pin 15 and the bench profile to pin 27. A fresh
    // chip is built after each profile is written.
    for (const Case c : {Case{BoardProfile::Portable, 15}, Case{BoardProfile::Bench, 27}}) {
        SCOPED_TRACE(c.pin);
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(c.profile));
        Max3420eModel chip;
        const auto level = [&] { return kavri::sim_board::loadPin(c.pin).value().level; };
        const auto write = [&](uint8_t reg, uint8_t value) {
            const uint8_t frame[2] = {static_cast<uint8_t>(reg << 3 | 0x02), value};
            chip.transfer(frame, nullptr, 2);
        };
        write(Reg::USBCTL, 0x48);
        // The line idles high: active low is the default.
        EXPECT_TRUE(level());
        write(Reg::EPIEN, 0x20);
        // EPIEN 0x20 enables the SETUP flag (EPIRQ 0x20 above), and CPUCTL 0x01 lets flags drive
        // the line. It stays high until something is flagged.
        write(Reg::CPUCTL, 0x01);
        EXPECT_TRUE(level());  // enabled, but nothing flagged
        const kavri::sim_board::SetupPacket setup = {0x80, 0, 0, 0, 0, 0, 2, 0};
        chip.setup(setup);
        EXPECT_FALSE(level());
        EXPECT_TRUE(chip.interruptAsserted());
        // With PINCTL 0x04 the asserted line reads high instead of low.
        write(Reg::PINCTL, 0x04);  // active high
        EXPECT_TRUE(level());
        write(Reg::PINCTL, 0x00);
        write(Reg::CPUCTL, 0x00);
        EXPECT_TRUE(level());
        write(Reg::CPUCTL, 0x01);
        // Clearing the SETUP flag releases the line even though everything is enabled.
        write(Reg::EPIRQ, 0x20);
        EXPECT_TRUE(level());
        EXPECT_FALSE(chip.interruptAsserted());
    }
}

TEST(Max3420eHostSocketTest, MalformedRequestsAreRefusedAndTheConnectionStaysUsable)
{
    TempRoot root;
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    const std::shared_ptr<Max3420eModel> chip = kavri::sim_board::attachUsbController();
    // usbController hands back the same model that attachUsbController created.
    ASSERT_EQ(kavri::sim_board::usbController(), chip);
    SimUsbHost host(kavri::sim_board::usbHostSocketPath());
    ASSERT_TRUE(host.connected());
    struct Case {
        std::string request;
        std::string reply;
    };
    std::string tooLong = "out";
    // This builds 65 bytes, one more than an OUT report may carry.
    for (int i = 0; i < 65; ++i) tooLong += " 00";
    const Case cases[] = {
        {"setup 80 06 00 01 00 00 12", "error a SETUP packet is 8 bytes"},
        {"setup 80 06 00 01 00 00 12 00 00", "error a SETUP packet is 8 bytes"},
        {"setup 800 06 00 01 00 00 12 00", "error a SETUP packet is 8 bytes"},
        {"setup zz 06 00 01 00 00 12 00", "error a SETUP packet is 8 bytes"},
        {tooLong, "error an OUT report is at most 64 bytes"},
        {"in 1", "error unknown request"},
        {"wake sideways", "error unknown request"},
        {"", "error unknown request"},
        {"reset now", "error unknown request"},
        // Not connected yet: nothing answers.
        {"setup 80 06 00 01 00 00 12 00", "silent"},
        {"out 01", "silent"},
        {"out", "silent"},
        {"in", "silent"},
        {"wake press", "ok"},
    };
    // Each case runs on the same connection, so malformed requests do not end it.
    for (const Case& c : cases) EXPECT_EQ(host.request(c.request), c.reply) << c.request;

    // A line past the limit ends the connection; the next one is served.
    EXPECT_EQ(host.request(std::string(600, 'x')), "");
    // After the closed connection, run() is back at accept and serves this new one.
    SimUsbHost again(kavri::sim_board::usbHostSocketPath());
    ASSERT_TRUE(again.connected());
    // 15 << 3 | 0x02 writes USBCTL with 0x48, connecting the chip as connect() does in the
    // fixture.
    const uint8_t connect[2] = {15 << 3 | 0x02, 0x48};
    chip->transfer(connect, nullptr, 2);
    // A zero-length packet is a packet: flagged with a byte count of 0.
    EXPECT_EQ(again.request("out"), "ack");
    EXPECT_EQ(chip->peek(Max3420eModel::EPIRQ) & 0x04, 0x04);
    EXPECT_EQ(chip->peek(Max3420eModel::EP1OUTBC), 0);
    // Taking the waiting report lets the next OUT be acked instead of NAKed.
    const uint8_t takeOut[2] = {11 << 3 | 0x02, 0x04};
    chip->transfer(takeOut, nullptr, 2);
    EXPECT_EQ(again.request("out 01 02"), "ack");
    // Nothing is armed on EP3-IN, so the host gets a NAK.
    EXPECT_EQ(again.request("in"), "nak");
}

}  // namespace
