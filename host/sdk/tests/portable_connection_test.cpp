// The portable board's connection handler on the simulated portable board: the EEPROM is
// reached with the same lines whatever channel is selected, a refused transfer drives no
// line, and the handler announces itself in the SDK log.
#include "instrument_sdk/EEPROM_CAT25.h"
#include "instrument_sdk/KavriConnPortable.h"
#include "instrument_sdk/KavriDebug.h"

#include "sim_board/board_state.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace debug = OrvakElec::KavriDebug;
using kavri::sim_board::BoardProfile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using namespace OrvakElec::Kavri;

// Filled by collect, which the SDK log calls with each text. It is a plain global because the
// callback is a bare function, and SetUp clears it.
std::vector<std::string> g_logged;
void collect(const char* text)
{
    g_logged.emplace_back(text);
}

// Events of the simulated board's "pin" trace, such as "11H" or "16L", in the order they happened.
std::vector<std::string> pinEvents()
{
    return kavri::sim_board::readTraceEvents("pin");
}

class PortableConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Selects the portable board and seeds the simulated CAT25640 image with m_contents, so
        // EEPROM reads can be compared against it.
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
        ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/spi/cat25640.bin", m_contents));
        g_logged.clear();
        debug::SetLogMode(KAVRI_DEBUG_CB);
        debug::RegisterCallback(collect);
    }
    void TearDown() override
    {
        // Restores file logging and drops the callback, so later tests no longer append to
        // g_logged.
        debug::debugMethod = KAVRI_DEBUG_FILE;
        debug::cb = nullptr;
    }

    TempRoot m_root;
    // KAVRI_SIM_FAIL is unset for the fixture's lifetime, so no simulated fault is injected.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    const std::string m_contents = "settings record of the portable board";
};

TEST_F(PortableConnection, ConstructionIsLoggedAndLeavesThePortClosed)
{
    KavriConnPortable handler;
    const std::string line = "]KavriConnPortable::KavriConnPortable constructor is start @@";
    ASSERT_EQ(g_logged.size(), 1u);
    ASSERT_GT(g_logged[0].size(), line.size());
    // The log line carries a time stamp in front; only its end is fixed.
    EXPECT_EQ(g_logged[0].substr(g_logged[0].size() - line.size()), line) << "after the time stamp";
    EXPECT_FALSE(handler.Connected());
    EXPECT_FALSE(handler.Initialized());
    EXPECT_EQ(handler.spi_cs_fd, nullptr);
    EXPECT_EQ(handler.spi_bitsPerWord, 0);
    EXPECT_EQ(handler.spi_speed, 0u);
    uint8_t frame[2] = {EEPROM_CAT25_COMMAND_RDSR, 0};
    // Before ConfigChannelSPI there is no port: the transfer returns -1 and no pin moves.
    EXPECT_EQ(handler.DataTransfer(frame, frame, sizeof frame), -1) << "no port yet";
    EXPECT_TRUE(pinEvents().empty());
}

TEST_F(PortableConnection, EepromReadRunsWithTheSameLinesOnEveryChannel)
{
    KavriConnPortable handler;
    ASSERT_EQ(handler.ConfigChannelSPI(0, 1), 0);
    EEPROM_CAT25 eeprom(&handler, CAT25640);
    // The channels are visited out of order to show that the selected channel never changes which
    // lines drive the EEPROM.
    for (uint32_t channel : {1u, 5u, 3u}) {
        SCOPED_TRACE(channel);
        // The board log is emptied before each channel, so the pin events checked belong to this
        // channel's read alone.
        ASSERT_TRUE(m_root.writeFile("var/log/kavri-board.log", ""));
        handler.SetCommChannel(channel);
        std::string read(m_contents.size(), '\0');
        ASSERT_EQ(eeprom.readBlock(0, read.size(), reinterpret_cast<uint8_t*>(read.data())), read.size());
        EXPECT_EQ(read, m_contents);
        // Each transfer of the read (the ready poll, the read itself) inside the same lines.
        const std::vector<std::string> perTransfer = {"11H", "27H", "16L", "11H", "27H", "16H"};
        const std::vector<std::string> pins = pinEvents();
        ASSERT_FALSE(pins.empty());
        ASSERT_EQ(pins.size() % perTransfer.size(), 0u);
        for (size_t at = 0; at < pins.size(); at += perTransfer.size())
            EXPECT_EQ(std::vector<std::string>(pins.begin() + at, pins.begin() + at + perTransfer.size()), perTransfer);
    }
}

TEST_F(PortableConnection, RefusedTransferDrivesNoLine)
{
    KavriConnPortable handler;
    ASSERT_EQ(handler.ConfigChannelSPI(0, 1), 0);
    uint32_t channel = 5;
    handler.SetCommChannel(channel);
    ASSERT_TRUE(m_root.writeFile("var/log/kavri-board.log", ""));
    std::vector<uint8_t> frame(MAX_SPI_BUF_LEN + 1, 0);
    // Length 0 and one byte over MAX_SPI_BUF_LEN are both refused before any line is touched.
    for (size_t length : {size_t{0}, MAX_SPI_BUF_LEN + 1}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(handler.DataTransfer(frame.data(), frame.data(), length), -1);
    }
    EXPECT_TRUE(pinEvents().empty());
    // The longest transfer goes through.
    EXPECT_EQ(handler.DataTransfer(frame.data(), frame.data(), MAX_SPI_BUF_LEN), 0);
    // Six events are exactly one transfer's group.
    EXPECT_EQ(pinEvents().size(), 6u);
}

}  // namespace
