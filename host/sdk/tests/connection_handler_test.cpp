/*
 * Tests the SPI connection handler through TestConnection, on either a scripted fake port (a
 * FakeSpiIo that shares the fixture's FakeSpiState) or a simulated bus with peripherals attached
 * per channel. The fixture sends debug output to g_debugLines, keeps KAVRI_SIM_FAIL out of the
 * environment and supplies a temporary root that holds the device paths and the syslog file. Each
 * mux pin call is recorded with the number of transfers made so far, so a test can check that
 * enable comes before a transfer and disable after it. ConfigChannelSPI has to succeed before
 * DataTransfer will move any data, and SetCommChannel picks the entry that the trigger impedance
 * calls use.
 */
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/SimSpiBus.h"

#include "fake_spi_io.h"
#include "support/test_connection.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <linux/spi/spidev.h>
#include <string>
#include <vector>

namespace {

using OrvakElec::Kavri::MAX_SPI_BUF_LEN;
using OrvakElec::Kavri::SimSpiBus;
using sdk_test::RecordingPeripheral;
using sdk_test::TestConnection;

// The six requests in the order ConfigChannelSPI must issue them: each setting (mode, bits per
// word, max speed) is written and then read back.
const std::vector<unsigned long> kSettingsRequests = {SPI_IOC_WR_MODE,          SPI_IOC_RD_MODE,
                                                      SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD,
                                                      SPI_IOC_WR_MAX_SPEED_HZ,  SPI_IOC_RD_MAX_SPEED_HZ};

std::vector<std::string> g_debugLines;
// Debug callback that keeps every line, so tests can check both what was logged and that nothing
// was.
void collectDebug(const char* text)
{
    g_debugLines.emplace_back(text);
}

class ConnectionHandlerTest : public ::testing::Test {
protected:
    // Clears lines left by earlier tests, then switches logging to callback mode before
    // registering the collector.
    void SetUp() override
    {
        g_debugLines.clear();
        OrvakElec::KavriDebug::SetLogMode(KAVRI_DEBUG_CB);
        OrvakElec::KavriDebug::RegisterCallback(collectDebug);
    }

    // A handler on the scripted port; its mux calls are noted with the number of transfers
    // made so far.
    std::unique_ptr<TestConnection> scriptedHandler()
    {
        // The handler shares m_fake through FakeSpiIo, so a test that replaces m_fake must build
        // its handler afterwards, as the loops do.
        auto handler = std::make_unique<TestConnection>(std::make_unique<FakeSpiIo>(m_fake));
        // The suffix is the transfer count at the time of the call: "enable@0" then "disable@1"
        // means the mux was enabled before the first transfer and disabled after it.
        handler->onPins = [this](const std::string& what) {
            m_pins.push_back(what + "@" + std::to_string(m_fake->transfers.size()));
        };
        return handler;
    }

    // Device nodes live under the temporary root, so the expected path is the root's file under
    // /dev.
    std::string devicePath(const std::string& name) const { return m_root.file("/dev/" + name); }

    kavri::testsupport::TempRoot m_root;
    // Keeps KAVRI_SIM_FAIL cleared for the fixture's lifetime, so no simulated failure leaks in
    // from the environment.
    kavri::testsupport::ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::shared_ptr<FakeSpiState> m_fake = std::make_shared<FakeSpiState>();
    std::vector<std::string> m_pins;
};

// A new handler has no port and starts with channel 0, one installed channel and zero impedances.
// A transfer before configuration returns -1 without touching the mux.
TEST_F(ConnectionHandlerTest, ConstructionOpensNothing)
{
    auto handler = scriptedHandler();
    EXPECT_EQ(handler->channelNo, 0u);
    EXPECT_FALSE(handler->Connected());
    EXPECT_FALSE(handler->Initialized());
    EXPECT_EQ(handler->spi_cs_fd, nullptr);
    EXPECT_EQ(handler->installedChannels, 1);
    for (int impedance : handler->trgImp) EXPECT_EQ(impedance, 0);
    EXPECT_EQ(m_fake->openCount, 0);

    uint8_t byte = 0;
    EXPECT_EQ(handler->DataTransfer(&byte, &byte, 1), -1) << "not configured";
    EXPECT_EQ(handler->enableCount, 0);
    EXPECT_TRUE(m_fake->transfers.empty());
}

TEST_F(ConnectionHandlerTest, ConfigChannelOpensTheResolvedPortAndAppliesTheSettingsInOrder)
{
    // Bus 0 always resolves to the spidev0.<cs> path and is held in spi_cs1_fd; here bus 1 cs 0
    // gives spidev1.0, and bus 7 cs 3 also gives spidev1.1.
    const struct {
        uint32_t bus;
        uint32_t cs;
        const char* device;
        bool busZeroSlot;  // spi_cs1_fd serves bus 0, spi_cs0_fd any other
    } cases[] = {
        {0, 1, "spidev0.1", true},
        {1, 0, "spidev1.0", false},
        {0, 0, "spidev0.0", true},
        {7, 3, "spidev1.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // A fresh state for each case, so the opened path, request list and counters never carry
        // over from the previous case.
        m_fake = std::make_shared<FakeSpiState>();
        auto handler = scriptedHandler();
        ASSERT_EQ(handler->ConfigChannelSPI(c.bus, c.cs), 0);
        EXPECT_EQ(m_fake->openedPath, devicePath(c.device));
        EXPECT_EQ(m_fake->requests, kSettingsRequests);
        EXPECT_EQ(m_fake->mode, 0);
        EXPECT_EQ(m_fake->bits, 8);
        EXPECT_EQ(m_fake->speed, 3000000u);
        EXPECT_EQ(handler->spi_mode, 0);
        EXPECT_EQ(handler->spi_bitsPerWord, 8);
        EXPECT_EQ(handler->spi_speed, 3000000u);
        EXPECT_TRUE(handler->Connected());
        EXPECT_TRUE(handler->Initialized());
        EXPECT_EQ(handler->configureCount, 1);
        EXPECT_EQ(handler->spi_cs_fd, c.busZeroSlot ? &handler->spi_cs1_fd : &handler->spi_cs0_fd);
        EXPECT_EQ(*handler->spi_cs_fd, 42);
    }
}

TEST_F(ConnectionHandlerTest, FailedConfigurationLeavesTheFlagsFalseAndThePortClosed)
{
    // Each request fails in turn. Configuration must stop at that request, close the just-opened
    // port exactly once, clear both flags and refuse later transfers.
    for (unsigned long failing : kSettingsRequests) {
        SCOPED_TRACE(failing);
        m_fake = std::make_shared<FakeSpiState>();
        m_fake->failRequest = failing;
        auto handler = scriptedHandler();
        EXPECT_EQ(handler->ConfigChannelSPI(0, 0), -1);
        EXPECT_FALSE(handler->Connected());
        EXPECT_FALSE(handler->Initialized());
        EXPECT_EQ(m_fake->closeCount, 1) << "closed at once";
        EXPECT_EQ(handler->spi_cs_fd, nullptr);
        EXPECT_EQ(m_fake->requests.back(), failing) << "stops at the first failing request";
        uint8_t byte = 0;
        EXPECT_EQ(handler->DataTransfer(&byte, &byte, 1), -1);
        EXPECT_EQ(handler->enableCount, 0);
    }

    // When the open itself fails, no request is sent and nothing is closed, and none of these
    // failures write a debug line.
    m_fake = std::make_shared<FakeSpiState>();
    m_fake->failOpen = true;
    auto handler = scriptedHandler();
    EXPECT_EQ(handler->ConfigChannelSPI(1, 1), -1);
    EXPECT_FALSE(handler->Connected());
    EXPECT_TRUE(m_fake->requests.empty());
    EXPECT_EQ(m_fake->closeCount, 0);
    EXPECT_TRUE(g_debugLines.empty()) << "configuration failures log nothing";
}

TEST_F(ConnectionHandlerTest, TransferLengthsAndTheMuxAroundThem)
{
    auto handler = scriptedHandler();
    ASSERT_EQ(handler->ConfigChannelSPI(0, 0), 0);
    // One byte more than the limit; the i*7 pattern gives each byte its own value, so a truncated
    // or shifted copy would show.
    std::vector<uint8_t> tx(MAX_SPI_BUF_LEN + 1);
    for (size_t i = 0; i < tx.size(); ++i) tx[i] = uint8_t(i * 7);
    std::vector<uint8_t> rx(tx.size());

    // A length of 0 and a length of MAX_SPI_BUF_LEN+1 are both refused before any pin or transfer.
    EXPECT_EQ(handler->DataTransfer(tx.data(), rx.data(), 0), -1);
    EXPECT_EQ(handler->DataTransfer(tx.data(), rx.data(), MAX_SPI_BUF_LEN + 1), -1);
    EXPECT_TRUE(m_pins.empty()) << "refused transfers touch no pin";
    EXPECT_TRUE(m_fake->transfers.empty());

    ASSERT_EQ(handler->DataTransfer(tx.data(), rx.data(), MAX_SPI_BUF_LEN), 0);
    ASSERT_EQ(m_fake->transfers.size(), 1u);
    const auto& transfer = m_fake->transfers[0];
    // A full-size transfer goes out as a single 1040-byte message with a receive buffer, 3 MHz, 8
    // bits and no delay.
    EXPECT_EQ(transfer.length, 1040u);
    EXPECT_EQ(transfer.tx, std::vector<uint8_t>(tx.begin(), tx.begin() + 1040));
    EXPECT_TRUE(transfer.hadRx);
    EXPECT_EQ(transfer.speedHz, 3000000u);
    EXPECT_EQ(transfer.bitsPerWord, 8);
    EXPECT_EQ(transfer.delayUsecs, 0);
    EXPECT_EQ(m_pins, (std::vector<std::string>{"enable@0", "disable@1"}));
}

// When the first transfer fails, the mux is still disabled exactly once, and the failure is
// written to the syslog file under the temporary root.
TEST_F(ConnectionHandlerTest, FailedTransferReleasesThePinsOnceAndLogs)
{
    auto handler = scriptedHandler();
    ASSERT_EQ(handler->ConfigChannelSPI(0, 0), 0);
    m_fake->failTransferNumber = 0;
    uint8_t tx[4] = {1, 2, 3, 4};
    uint8_t rx[4] = {};
    EXPECT_EQ(handler->DataTransfer(tx, rx, sizeof tx), -1);
    EXPECT_EQ(m_pins, (std::vector<std::string>{"enable@0", "disable@1"}));
    EXPECT_NE(m_root.readFile("var/log/syslog").find("sendDataBySPI - error : -1\n"), std::string::npos)
        << m_root.readFile("var/log/syslog");
}

// Impedances are stored at index channel-1: channel 2 writes entry 1 and channel 16 writes entry
// 15.
TEST_F(ConnectionHandlerTest, TriggerImpedancePerSelectedChannel)
{
    auto handler = scriptedHandler();
    uint32_t channel = 2;
    ASSERT_EQ(handler->SetCommChannel(channel), 0);
    uint32_t impedance = 50;
    EXPECT_EQ(handler->setTrgImp(impedance), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(handler->trgImp[i], i == 1 ? 50 : 0) << "entry " << i;
    uint32_t readBack = 0;
    EXPECT_EQ(handler->getTrgImp(readBack), 0);
    EXPECT_EQ(readBack, 50u);

    channel = 16;
    handler->SetCommChannel(channel);
    impedance = 1000000;
    EXPECT_EQ(handler->setTrgImp(impedance), 0);
    EXPECT_EQ(handler->trgImp[15], 1000000);

    // Outside 1..16 nothing is read or written.
    for (uint32_t outside : {0u, 17u, 0xFFFFFFFFu}) {
        handler->SetCommChannel(outside);
        impedance = 75;
        readBack = 1234;
        EXPECT_EQ(handler->setTrgImp(impedance), -1) << outside;
        EXPECT_EQ(handler->getTrgImp(readBack), -1) << outside;
        EXPECT_EQ(readBack, 1234u);
    }
    int sum = 0;
    for (int entry : handler->trgImp) sum += entry;
    EXPECT_EQ(sum, 50 + 1000000);
}

// Closing a port that was never opened, or closing twice, returns 0 with no close call and no log.
// A failing close returns -1 and logs one error line.
TEST_F(ConnectionHandlerTest, ClosingThePort)
{
    auto handler = scriptedHandler();
    EXPECT_EQ(handler->SpiClosePort(), 0) << "never opened: nothing to close";
    EXPECT_EQ(m_fake->closeCount, 0);

    ASSERT_EQ(handler->ConfigChannelSPI(0, 0), 0);
    EXPECT_EQ(handler->SpiClosePort(), 0);
    EXPECT_EQ(m_fake->closeCount, 1);
    EXPECT_FALSE(handler->Connected());
    EXPECT_EQ(handler->SpiClosePort(), 0);
    EXPECT_EQ(m_fake->closeCount, 1) << "a closed port is not closed twice";
    EXPECT_TRUE(g_debugLines.empty());

    ASSERT_EQ(handler->ConfigChannelSPI(0, 0), 0);
    m_fake->failClose = true;
    EXPECT_EQ(handler->SpiClosePort(), -1);
    ASSERT_EQ(g_debugLines.size(), 1u);
    EXPECT_NE(g_debugLines[0].find("]Error - Could not close SPI device"), std::string::npos) << g_debugLines[0];
}

// Configuring again closes the previous port, and destroying the handler closes the one still
// open.
TEST_F(ConnectionHandlerTest, APortStillOpenIsClosedWithItsHandler)
{
    auto handler = scriptedHandler();
    ASSERT_EQ(handler->ConfigChannelSPI(1, 0), 0);
    ASSERT_EQ(handler->ConfigChannelSPI(1, 1), 0);
    EXPECT_EQ(m_fake->closeCount, 1) << "reconfiguring replaces the port";
    handler.reset();
    EXPECT_EQ(m_fake->closeCount, 2);
}

// Only the peripheral on the selected channel sees the frame; this one answers zeros, while empty
// channel 2 reads 0xFF. Each transfer enables and disables once, and a zero-length transfer is
// refused before enable.
TEST_F(ConnectionHandlerTest, SimulatedBusAnswersThroughThePeripheralOfTheSelectedChannel)
{
    auto bus = std::make_shared<SimSpiBus>();
    auto recorder = std::make_shared<RecordingPeripheral>();
    bus->attach(3, recorder);
    TestConnection handler(simSpiPortsOn(bus));
    ASSERT_EQ(handler.ConfigChannelSPI(0, 0), 0);

    uint32_t channel = 3;
    handler.SetCommChannel(channel);
    const uint8_t tx[3] = {0x9F, 0x01, 0x02};
    uint8_t rx[3] = {0xAA, 0xAA, 0xAA};
    ASSERT_EQ(handler.DataTransfer(tx, rx, sizeof tx), 0);
    ASSERT_EQ(recorder->frames.size(), 1u);
    EXPECT_EQ(recorder->frames[0], std::vector<uint8_t>(tx, tx + 3));
    EXPECT_EQ(std::vector<uint8_t>(rx, rx + 3), std::vector<uint8_t>(3, 0));

    channel = 2;  // nothing there: the idle line reads 0xFF
    handler.SetCommChannel(channel);
    ASSERT_EQ(handler.DataTransfer(tx, rx, sizeof tx), 0);
    EXPECT_EQ(std::vector<uint8_t>(rx, rx + 3), std::vector<uint8_t>(3, 0xFF));
    EXPECT_EQ(recorder->frames.size(), 1u);
    EXPECT_EQ(handler.enableCount, 2);
    EXPECT_EQ(handler.disableCount, 2);

    EXPECT_EQ(handler.DataTransfer(tx, rx, 0), -1);
    EXPECT_EQ(handler.enableCount, 2);
}

// With KAVRI_ROOT cleared, the simulated port cannot be configured and the handler stays
// disconnected.
TEST_F(ConnectionHandlerTest, SimulatedPortNeedsASimulationRoot)
{
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    TestConnection handler(simSpiPortsOn(std::make_shared<SimSpiBus>()));
    EXPECT_EQ(handler.ConfigChannelSPI(0, 0), -1);
    EXPECT_FALSE(handler.Connected());
}

}  // namespace
