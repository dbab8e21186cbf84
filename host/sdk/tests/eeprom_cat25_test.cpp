// The CAT25 driver over a configured connection handler, against the simulated CAT25640 on
// the EEPROM channel, with every frame on the bus recorded.
#include "instrument_sdk/EEPROM_CAT25.h"
#include "instrument_sdk/SimCat25640.h"
#include "instrument_sdk/SimSpiBus.h"

#include "support/test_connection.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using sdk_test::RecordingPeripheral;
using sdk_test::TestConnection;
using Bytes = std::vector<uint8_t>;

// A deterministic byte sequence that depends on position, wrapping at 256. Example: pattern(64, 1)
// starts 1, 14, 27, 40.
Bytes pattern(size_t length, uint8_t seed)
{
    Bytes bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 13);
    return bytes;
}

// Addresses of the "write Page" lines in captured output.
std::vector<unsigned> pageLines(const std::string& output)
{
    std::vector<unsigned> addresses;
    // Captures the hex address of each page-write line, so the test can check the order of
    // writePage calls.
    const std::regex line(R"(write Page \(EEPROM_CAT25\): Writing page at address 0x([0-9A-F]+)\n)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), line); it != std::sregex_iterator(); ++it)
        addresses.push_back(static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16)));
    return addresses;
}

class EepromCat25Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder wraps the simulated chip on the EEPROM channel, so each frame reaches the
        // chip and is also logged.
        auto bus = std::make_shared<SimSpiBus>();
        bus->attach(SimSpiBus::kEepromChannel, m_recorder);
        m_handler = std::make_unique<TestConnection>(simSpiPortsOn(bus));
        // The SPI channel must be configured and the EEPROM channel selected before any driver
        // call; otherwise the frames would not reach the recorder.
        ASSERT_EQ(m_handler->ConfigChannelSPI(0, 0), 0);
        uint32_t channel = SimSpiBus::kEepromChannel;
        m_handler->SetCommChannel(channel);
    }

    // Payload lengths of the WRITE frames (instruction and two address bytes left out).
    std::vector<size_t> writePayloads() const
    {
        std::vector<size_t> lengths;
        // Subtracting 3 assumes a one-byte instruction and two address bytes, which fits the
        // CAT25640 these tests use here.
        for (const auto& frame : m_recorder->framesOf(EEPROM_CAT25_COMMAND_WRITE)) lengths.push_back(frame.size() - 3);
        return lengths;
    }

    TempRoot m_root;
    // The fixture's environment members are declared before the chip and handler, so they are set
    // before those are built and restored after they are gone.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::shared_ptr<SimCat25640> m_chip = std::make_shared<SimCat25640>();
    std::shared_ptr<RecordingPeripheral> m_recorder = std::make_shared<RecordingPeripheral>(m_chip);
    std::unique_ptr<TestConnection> m_handler;
};

TEST_F(EepromCat25Test, WriteBlockSplitsAtPageBoundaries)
{
    const struct {
        uint32_t address;
        size_t length;
        std::vector<size_t> payloads;
        // When the block ends exactly at a page boundary the call count matches the payload count.
        // Otherwise one call more is expected, because writePage is still called with a zero
        // remainder.
        size_t pageCalls;  // a zero remainder still calls writePage, which writes nothing
    } cases[] = {
        {0, 1024, std::vector<size_t>(16, 64), 16},
        {60, 1024,
         [] {
             std::vector<size_t> sizes{4};
             sizes.insert(sizes.end(), 15, 64);
             sizes.push_back(60);
             return sizes;
         }(),
         17},
        {0, 10, {10}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("block of " + std::to_string(c.length) + " at " + std::to_string(c.address));
        m_recorder->frames.clear();
        EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
        const Bytes data = pattern(c.length, uint8_t(c.address));
        testing::internal::CaptureStdout();
        EXPECT_EQ(eeprom.writeBlock(c.address, c.length, data.data()), c.length);
        const std::vector<unsigned> pages = pageLines(testing::internal::GetCapturedStdout());
        EXPECT_EQ(writePayloads(), c.payloads);
        // Each WRITE frame is preceded by its own WREN frame.
        EXPECT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_WREN).size(), c.payloads.size());
        std::vector<unsigned> expectedPages;
        // The expected page addresses are the running sum of the payload sizes, starting at the
        // block address.
        unsigned next = c.address;
        for (size_t payload : c.payloads) {
            expectedPages.push_back(next);
            next += unsigned(payload);
        }
        if (c.pageCalls > c.payloads.size()) expectedPages.push_back(next);
        EXPECT_EQ(pages, expectedPages);

        // The read-back confirms that the split writes reassemble the block.
        Bytes readBack(c.length);
        ASSERT_EQ(eeprom.readBlock(c.address, c.length, readBack.data()), c.length);
        EXPECT_EQ(readBack, data);
    }
}

TEST_F(EepromCat25Test, PageWriteNeverCrossesABoundary)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    const Bytes data = pattern(64, 1);
    testing::internal::CaptureStdout();
    // Ten bytes from 60 would cross the boundary at 64. A zero length, or an address at or past
    // the 8192-byte end, is refused the same way. Each call still prints its page line.
    EXPECT_EQ(eeprom.writePage(60, 10, data.data()), 0u);
    EXPECT_EQ(eeprom.writePage(60, 0, data.data()), 0u);
    EXPECT_EQ(eeprom.writePage(8192, 1, data.data()), 0u);
    EXPECT_EQ(pageLines(testing::internal::GetCapturedStdout()), (std::vector<unsigned>{60, 60, 8192}));
    EXPECT_TRUE(m_recorder->frames.empty()) << "refused before the bus is touched";

    testing::internal::CaptureStdout();
    EXPECT_EQ(eeprom.writePage(60, 4, data.data()), 4u);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_WRITE).size(), 1u);
    // 60 gives the address bytes 0x00 0x3C, followed by the first four pattern bytes.
    EXPECT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_WRITE)[0], (Bytes{0x02, 0x00, 0x3C, 1, 14, 27, 40}));
}

TEST_F(EepromCat25Test, ReadFramesAndTheirLimits)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    Bytes buffer(1040);
    ASSERT_EQ(eeprom.readBlock(0, 1024, buffer.data()), 1024u);
    auto reads = m_recorder->framesOf(EEPROM_CAT25_COMMAND_READ);
    ASSERT_EQ(reads.size(), 1u);
    // A single READ frame carries the instruction, the two address bytes, then one clocked-out
    // byte for each byte read. A blank chip reads 0xFF.
    Bytes expected(1027, 0x00);
    expected[0] = 0x03;
    EXPECT_EQ(reads[0], expected);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 1024), Bytes(1024, 0xFF));

    // A frame holds at most 1040 bytes, which leaves 1037 data bytes after the three header bytes.
    EXPECT_EQ(eeprom.readBlock(0, 1037, buffer.data()), 1037u) << "a full 1040-byte frame";
    EXPECT_EQ(eeprom.readBlock(0, 1038, buffer.data()), 0u);
    EXPECT_EQ(eeprom.readBlock(8000, 200, buffer.data()), 0u) << "8200 > 8192";
    EXPECT_EQ(eeprom.readBlock(8000, 192, buffer.data()), 192u) << "up to the last byte";
    EXPECT_EQ(eeprom.readBlock(0, 0, buffer.data()), 0u);
    // 0xFFFFFFFF + 2 wraps in 32 bits; the read is still refused.
    EXPECT_EQ(eeprom.readBlock(0xFFFFFFFF, 2, buffer.data()), 0u);
    reads = m_recorder->framesOf(EEPROM_CAT25_COMMAND_READ);
    // Only the three accepted reads reached the bus; refused reads send no frame.
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[1].size(), 1040u);
    EXPECT_EQ(reads[2].size(), 3u + 192u);
}

TEST_F(EepromCat25Test, WritesOutsideTheChipAreRefusedWithTheirLine)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    const Bytes data(200, 0x55);
    testing::internal::CaptureStdout();
    // 8000 + 200 goes past 8192, and a zero length is refused too. Each refusal prints its address
    // in hex (8000 is 0x1F40) and sends nothing.
    EXPECT_EQ(eeprom.writeBlock(8000, 200, data.data()), 0u);
    EXPECT_EQ(eeprom.writeBlock(0x10, 0, data.data()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Trying to write to invalid address 0x1F40\nTrying to write to invalid address 0x10\n");
    EXPECT_TRUE(m_recorder->frames.empty());
}

TEST_F(EepromCat25Test, BusyChipTimesOutAfterAHundredPolls)
{
    // With status reads failing, the chip never reports ready.
    ScopedEnv fail("KAVRI_SIM_FAIL", "eeprom:status");
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(eeprom.isReady());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[EEPROM] Busy timeout waiting for RDY\n");
    // isReady gives up after exactly 100 RDSR polls and sends no other frame.
    EXPECT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_RDSR).size(), 100u);
    EXPECT_EQ(m_recorder->frames.size(), 100u);
    EXPECT_EQ(eeprom.getStatusRegister(), 0xFF);

    Bytes buffer(16);
    testing::internal::CaptureStderr();
    // readBlock waits for readiness first, so a chip that never becomes ready yields 0 bytes and
    // no READ frame.
    EXPECT_EQ(eeprom.readBlock(0, 16, buffer.data()), 0u);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_recorder->framesOf(EEPROM_CAT25_COMMAND_READ).empty());
}

TEST_F(EepromCat25Test, ReadyAgainAfterTheWriteCycle)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    const Bytes data = pattern(8, 3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(eeprom.writePage(0, 8, data.data()), 8u);
    testing::internal::GetCapturedStdout();
    // Right after writePage, the RDY status bit is still set; isReady then waits until it clears.
    EXPECT_EQ(eeprom.getStatusRegister() & EEPROM_CAT25_STATUS_RDY, EEPROM_CAT25_STATUS_RDY) << "still writing";
    EXPECT_TRUE(eeprom.isReady());
    Bytes readBack(8);
    ASSERT_EQ(eeprom.readBlock(0, 8, readBack.data()), 8u);
    EXPECT_EQ(readBack, data);
}

TEST_F(EepromCat25Test, FailingBusAndLostWrites)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25640);
    const Bytes data = pattern(32, 9);
    Bytes readBack(32);
    {
        ScopedEnv fail("KAVRI_SIM_FAIL", "eeprom:write");
        testing::internal::CaptureStdout();
        // writeBlock reports the full length even when every page write is lost; only reading back
        // shows the loss.
        EXPECT_EQ(eeprom.writeBlock(0, 32, data.data()), 32u) << "page results are not examined";
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(eeprom.readBlock(0, 32, readBack.data()), 32u);
        EXPECT_EQ(readBack, Bytes(32, 0xFF)) << "the read-back shows the lost write";
    }
    ScopedEnv fail("KAVRI_SIM_FAIL", "eeprom:transfer");
    EXPECT_EQ(eeprom.getStatusRegister(), 0xFF);
    // Every chip-select enable, including those of failed transfers, is matched by a disable.
    EXPECT_EQ(m_handler->disableCount, m_handler->enableCount) << "pins released after every failure";
}

TEST_F(EepromCat25Test, AddressBytesAndGeometryOfEveryChip)
{
    const struct {
        EEPROM_CAT25_Device chip;
        size_t capacity;
        size_t page;
        uint32_t address;
        Bytes header;  // READ frame header at that address
    } chips[] = {
        {CAT25M01, 131072, 256, 0x1ABCD, {0x03, 0x01, 0xAB, 0xCD}},
        {CAT25512, 65536, 128, 0xABCD, {0x03, 0xAB, 0xCD}},
        {CAT25256, 32768, 64, 0x7ABC, {0x03, 0x7A, 0xBC}},
        {CAT25128, 16384, 64, 0x3ABC, {0x03, 0x3A, 0xBC}},
        {CAT25640, 8192, 64, 0x1ABC, {0x03, 0x1A, 0xBC}},
        {CAT25320, 4096, 32, 0x0ABC, {0x03, 0x0A, 0xBC}},
        {CAT25160, 2048, 32, 0x07BC, {0x03, 0x07, 0xBC}},
        {CAV25160, 2048, 32, 0x07BC, {0x03, 0x07, 0xBC}},
        {CAT25080, 1024, 32, 0x03BC, {0x03, 0x03, 0xBC}},
        {CAV25080, 1024, 32, 0x03BC, {0x03, 0x03, 0xBC}},
        {CAT25040, 512, 16, 300, {0x0B, 0x2C}},
        {CAT25040, 512, 16, 0xFF, {0x03, 0xFF}},
        {CAT25020, 256, 16, 0xAB, {0x03, 0xAB}},
        {CAT25010, 128, 16, 0x7F, {0x03, 0x7F}},
    };
    const Bytes data(256, 0x5A);
    Bytes buffer(256);
    for (const auto& c : chips) {
        SCOPED_TRACE("chip " + std::to_string(c.chip) + " at " + std::to_string(c.address));
        EEPROM_CAT25 eeprom(m_handler.get(), c.chip);
        m_recorder->frames.clear();
        ASSERT_EQ(eeprom.readBlock(c.address, 1, buffer.data()), 1u);
        const auto reads = m_recorder->framesOf(c.header[0]);
        ASSERT_EQ(reads.size(), 1u);
        Bytes header = c.header;
        // A one-byte read adds one clocked-out byte to the header.
        header.push_back(0x00);
        EXPECT_EQ(reads[0], header);

        // The last byte is readable, but a read running one byte past the end is refused.
        EXPECT_EQ(eeprom.readBlock(uint32_t(c.capacity - 1), 1, buffer.data()), 1u);
        EXPECT_EQ(eeprom.readBlock(uint32_t(c.capacity - 1), 2, buffer.data()), 0u);
        testing::internal::CaptureStdout();
        // A two-byte page write from the last byte of the first page crosses into the next page
        // and is refused. A full page at the top is accepted.
        EXPECT_EQ(eeprom.writePage(uint32_t(c.page - 1), 2, data.data()), 0u);
        EXPECT_EQ(eeprom.writePage(uint32_t(c.capacity - c.page), c.page, data.data()), c.page);
        EXPECT_EQ(eeprom.writeBlock(uint32_t(c.capacity - 1), 2, data.data()), 0u);
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(EepromCat25Test, Cat25040WritesAddressBitEightInTheInstruction)
{
    EEPROM_CAT25 eeprom(m_handler.get(), CAT25040);
    const Bytes data = {1, 2, 3, 4};
    testing::internal::CaptureStdout();
    ASSERT_EQ(eeprom.writeBlock(300, 4, data.data()), 4u);
    testing::internal::GetCapturedStdout();
    const auto writes = m_recorder->framesOf(EEPROM_CAT25_COMMAND_WRITE_A8);
    ASSERT_EQ(writes.size(), 1u);
    // 0x02 | 0x08 = 0x0A carries bit 8 of 300, followed by the low address byte 0x2C and the data.
    EXPECT_EQ(writes[0], (Bytes{0x0A, 0x2C, 1, 2, 3, 4}));
    ASSERT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_WREN).size(), 1u);
    // On this chip the WREN frame is two bytes long.
    EXPECT_EQ(m_recorder->framesOf(EEPROM_CAT25_COMMAND_WREN)[0], (Bytes{0x06, 0x00}));
}

TEST_F(EepromCat25Test, WithoutHandlerOrWithAnUnknownChipEverythingIsRefused)
{
    const Bytes data(4, 1);
    Bytes buffer(4);
    EEPROM_CAT25 noHandler(nullptr, CAT25640);
    EXPECT_EQ(noHandler.readBlock(0, 4, buffer.data()), 0u);
    EXPECT_EQ(noHandler.writeBlock(0, 4, data.data()), 0u);
    // Without a handler, reads and writes return 0, and the status reads as 0xFF.
    EXPECT_EQ(noHandler.getStatusRegister(), 0xFF);

    // 13 is outside the enum's named chips.
    EEPROM_CAT25 unknown(m_handler.get(), static_cast<EEPROM_CAT25_Device>(13));
    testing::internal::CaptureStdout();
    EXPECT_EQ(unknown.readBlock(0, 4, buffer.data()), 0u);
    EXPECT_EQ(unknown.writeBlock(0, 4, data.data()), 0u);
    EXPECT_EQ(unknown.writePage(0, 4, data.data()), 0u);
    // With an unknown chip, writeBlock and writePage each print their line, but neither sends a
    // frame.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Trying to write to invalid address 0x0\n"
                                                      "write Page (EEPROM_CAT25): Writing page at address 0x0\n");
    EXPECT_TRUE(m_recorder->frames.empty());
}

// The handler's default bus in simulation: the CAT25640 on channel 5 keeps its contents
// under KAVRI_ROOT, so a restarted instrument reads back what it wrote.
TEST(BoardSpiBus, SettingsEepromKeepsItsContentsAcrossRestarts)
{
    TempRoot root;
    ScopedEnv noFailures("KAVRI_SIM_FAIL", nullptr);
    const Bytes data = pattern(100, 42);
    uint32_t channel = SimSpiBus::kEepromChannel;
    {
        // This handler is built without a test bus, so it uses its default simulated bus; its
        // scope ends before the restart, so the port is closed first.
        TestConnection handler;
        ASSERT_EQ(handler.ConfigChannelSPI(0, 0), 0);
        handler.SetCommChannel(channel);
        EEPROM_CAT25 eeprom(&handler, CAT25640);
        testing::internal::CaptureStdout();
        ASSERT_EQ(eeprom.writeBlock(0, data.size(), data.data()), data.size());
        testing::internal::GetCapturedStdout();
        handler.SpiClosePort();
    }
    // The chip's contents live in this file under the temporary root, and the restarted handler
    // reads the same file.
    EXPECT_TRUE(root.exists("var/lib/kavri-sim/spi/cat25640.bin"));
    TestConnection restarted;
    ASSERT_EQ(restarted.ConfigChannelSPI(0, 0), 0);
    restarted.SetCommChannel(channel);
    EEPROM_CAT25 eeprom(&restarted, CAT25640);
    Bytes readBack(data.size());
    ASSERT_EQ(eeprom.readBlock(0, readBack.size(), readBack.data()), readBack.size());
    EXPECT_EQ(readBack, data);
}

}  // namespace
