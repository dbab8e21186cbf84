// The simulated SPI port on a board with a profile: the lines a connection handler drives
// around each transfer decide which chip answers it, and the board trace shows them.
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/SimCat25640.h"
#include "instrument_sdk/SimSpiBus.h"

#include "sim_board/board_state.h"
#include "sim_board/spi_lines.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringPi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::sim_board::BoardProfile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using namespace OrvakElec::Kavri;

constexpr uint8_t kRdsr = 0x05;

// Drives the portable board's lines: the EEPROM selected by pin 16 whatever the channel.
class PortableLines final : public IDeviceConnectionHandler {
public:
    PortableLines(std::shared_ptr<SimSpiBus> bus, bool selectEeprom)
        : IDeviceConnectionHandler(simSpiPortsOn(std::move(bus))), m_selectEeprom(selectEeprom)
    {}
    ~PortableLines() override { SpiClosePort(); }
    void enableMUX() override
    {
        digitalWrite(11, HIGH);
        digitalWrite(27, HIGH);
        digitalWrite(16, m_selectEeprom ? LOW : HIGH);
    }
    void disableMUX() override
    {
        digitalWrite(11, HIGH);
        digitalWrite(27, HIGH);
        digitalWrite(16, HIGH);
    }

private:
    bool m_selectEeprom;
};

// Drives the bench multiplexer: the channel's address on pins 7, 21, 6, then pin 11 low.
class BenchLines final : public IDeviceConnectionHandler {
public:
    explicit BenchLines(std::shared_ptr<SimSpiBus> bus) : IDeviceConnectionHandler(simSpiPortsOn(std::move(bus))) {}
    ~BenchLines() override { SpiClosePort(); }
    void configureMuxPins() override
    {
        for (int pin : {7, 21, 6}) pinMode(pin, OUTPUT);
        for (int pin : {7, 21, 6}) digitalWrite(pin, LOW);
    }
    void enableMUX() override
    {
        const int address = channelNo == 5 ? 5 : channelNo == 4 ? 4 : 7;
        digitalWrite(7, address & 1);
        digitalWrite(21, (address >> 1) & 1);
        digitalWrite(6, (address >> 2) & 1);
        digitalWrite(11, LOW);
    }
    void disableMUX() override { digitalWrite(11, HIGH); }
};

class SimBoardSpi : public ::testing::Test {
protected:
    void SetUp() override { m_bus->attach(SimSpiBus::kEepromChannel, std::make_shared<SimCat25640>()); }

    // One transfer on the handler's selected channel; the bytes clocked back.
    static std::vector<uint8_t> transfer(IDeviceConnectionHandler& handler, std::vector<uint8_t> frame,
                                         int* result = nullptr)
    {
        std::vector<uint8_t> answer(frame.size(), 0xAA);
        const int done = handler.DataTransfer(frame.data(), answer.data(), frame.size());
        if (result) *result = done;
        return answer;
    }
    static std::vector<std::string> pinEvents() { return kavri::sim_board::readTraceEvents("pin"); }

    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::shared_ptr<SimSpiBus> m_bus = std::make_shared<SimSpiBus>();
};

TEST_F(SimBoardSpi, PortableEepromAnswersOnlyWhilePin16IsLow)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    for (const bool select : {true, false}) {
        PortableLines handler(m_bus, select);
        ASSERT_EQ(handler.ConfigChannelSPI(0, 1), 0);
        uint32_t channel = 1;  // the channel plays no part on the portable board
        handler.SetCommChannel(channel);
        EXPECT_EQ(transfer(handler, {kRdsr, 0})[1], select ? 0x00 : 0xFF) << select;
    }
    // The mux sequence of the first transfer, as the board saw it.
    const std::vector<std::string> expected = {"11H", "27H", "16L", "11H", "27H", "16H",
                                               "11H", "27H", "16H", "11H", "27H", "16H"};
    EXPECT_EQ(pinEvents(), expected);
}

TEST_F(SimBoardSpi, BenchMultiplexerAddressPicksTheChip)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Bench));
    BenchLines handler(m_bus);
    ASSERT_EQ(handler.ConfigChannelSPI(0, 1), 0);
    uint32_t channel = 5;
    handler.SetCommChannel(channel);
    EXPECT_EQ(transfer(handler, {kRdsr, 0})[1], 0x00) << "address 5: the EEPROM";
    channel = 4;
    handler.SetCommChannel(channel);
    EXPECT_EQ(transfer(handler, {0x00, 0x00, 0x7F}), std::vector<uint8_t>(3, 0x00)) << "address 4: the fan device";
    EXPECT_EQ(transfer(handler, {0x00, 0x00, 0x3F}), std::vector<uint8_t>(3, 0x00));
    for (uint32_t other : {1u, 2u, 6u}) {
        channel = other;
        handler.SetCommChannel(channel);
        EXPECT_EQ(transfer(handler, {kRdsr, 0}), std::vector<uint8_t>(2, 0xFF)) << other << ": address 7, nothing";
    }
    EXPECT_EQ(kavri::sim_board::fanFrames(), (std::vector<std::string>{"00 00 7f", "00 00 3f"}))
        << "nothing at address 7 reached the fan device";
    EXPECT_EQ(kavri::sim_board::lastFanCode(), 0x3F);

    // Pin 11 high: the multiplexer is off whatever the address says.
    digitalWrite(7, HIGH);
    digitalWrite(21, LOW);
    digitalWrite(6, HIGH);
    EXPECT_EQ(kavri::sim_board::selectedSpiTarget(0, 1), kavri::sim_board::SpiTarget::Nothing);
    EXPECT_EQ(kavri::sim_board::selectedSpiTarget(1, 0), kavri::sim_board::SpiTarget::UsbController);
}

TEST_F(SimBoardSpi, WithoutAProfileTheChannelRoutesAndAMalformedOneFails)
{
    PortableLines handler(m_bus, false);
    ASSERT_EQ(handler.ConfigChannelSPI(0, 1), 0);
    uint32_t channel = 5;
    handler.SetCommChannel(channel);
    EXPECT_EQ(transfer(handler, {kRdsr, 0})[1], 0x00) << "channel 5, whatever pin 16 says";
    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/board", "moon base\n"));
    int result = 0;
    transfer(handler, {kRdsr, 0}, &result);
    EXPECT_EQ(result, -1);
}

// A program killed while it wrote pin 16 (older builds rewrote state files in place) left it
// empty: every EEPROM access fails, until the next program's set-up resets the file.
TEST_F(SimBoardSpi, AnEmptyPinFileIsResetWhenTheNextProgramStarts)
{
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    uint32_t channel = 1;
    int result = 0;
    {
        PortableLines killed(m_bus, true);
        ASSERT_EQ(killed.ConfigChannelSPI(0, 1), 0);
        killed.SetCommChannel(channel);
        ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/gpio/16", ""));
        transfer(killed, {kRdsr, 0}, &result);
        EXPECT_EQ(result, -1);
    }
    EXPECT_TRUE(kavri::sim_board::readTraceEvents("state").empty());

    PortableLines next(m_bus, true);
    ASSERT_EQ(next.ConfigChannelSPI(0, 1), 0);
    next.SetCommChannel(channel);
    EXPECT_EQ(kavri::sim_board::readTraceEvents("state"),
              std::vector<std::string>{"gpio/16 malformed: reset to its default"});
    EXPECT_EQ(transfer(next, {kRdsr, 0}, &result)[1], 0x00);
    EXPECT_NE(result, -1);
}

}  // namespace
