/*
 * Tests SpiDrv against FakeSpiIo, whose shared FakeSpiState records opened paths, ioctl requests
 * and transfers, and keeps a register map that the sent frames update and readReg answers from.
 * The fixture makes a fresh state and TempRoot for each test. openDriver builds a driver over that
 * state and runs getDefaultConfig and init, so most tests start from an open port at 10 MHz and 8
 * bits. Tests set failure fields on the state to make open, one settings request or a chosen
 * transfer fail, then check the results and the frames byte by byte.
 */
#include "fake_spi_io.h"
#include "spi_drv.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

class SpiDrvTest : public ::testing::Test {
protected:
    // A driver over the fake, opened as `kind` with its defaults.
    std::unique_ptr<SpiDrv> openDriver(eSpiController kind = SPI_CTRL_MASTER, bool threadSafe = false)
    {
        // The fake holds the same state as the fixture's `fake`, so the test sees through it
        // everything this driver does.
        auto drv = std::make_unique<SpiDrv>(std::make_unique<FakeSpiIo>(fake));
        // EXPECT is used rather than ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(drv->getDefaultConfig(kind, &cfg), 0);
        EXPECT_EQ(drv->init(kind, &cfg, threadSafe), 0);
        return drv;
    }

    // A device path below the test's KAVRI_ROOT.
    std::string device(const char* name) const { return m_root.file(std::string("dev/") + name); }

    kavri::testsupport::TempRoot m_root;
    std::shared_ptr<FakeSpiState> fake = std::make_shared<FakeSpiState>();
    spi_port_cfg_t cfg{};
};

TEST_F(SpiDrvTest, DefaultConfigurationPerPortKind)
{
    SpiDrv drv(std::make_unique<FakeSpiIo>(fake));
    ASSERT_EQ(drv.getDefaultConfig(SPI_CTRL_MASTER, &cfg), 0);
    EXPECT_EQ(std::string(cfg.device), device("spidev0.0"));
    EXPECT_EQ(cfg.mode, 0);
    EXPECT_EQ(cfg.bits, 8);
    EXPECT_EQ(cfg.speed, 10000000u);
    EXPECT_EQ(cfg.delay, 0);

    spi_port_cfg_t slave{};
    ASSERT_EQ(drv.getDefaultConfig(SPI_CTRL_SLAVE, &slave), 0);
    EXPECT_EQ(std::string(slave.device), device("spidev1.0"));
    // The master's text stays valid beside the slave's.
    EXPECT_EQ(std::string(cfg.device), device("spidev0.0"));

    EXPECT_EQ(drv.getDefaultConfig(SPI_CTRL_ERROR, &cfg), -1);
    EXPECT_EQ(drv.getDefaultConfig(SPI_CTRL_MASTER, nullptr), -1);
}

TEST_F(SpiDrvTest, InitAppliesAndReadsBackModeBitsAndClockInOrder)
{
    auto drv = openDriver();
    EXPECT_EQ(fake->openedPath, device("spidev0.0"));
    // The six requests must come in the order that applySpiSettings uses.
    const std::vector<unsigned long> expected = {SPI_IOC_WR_MODE,          SPI_IOC_RD_MODE,
                                                 SPI_IOC_WR_BITS_PER_WORD, SPI_IOC_RD_BITS_PER_WORD,
                                                 SPI_IOC_WR_MAX_SPEED_HZ,  SPI_IOC_RD_MAX_SPEED_HZ};
    EXPECT_EQ(fake->requests, expected);
    EXPECT_EQ(fake->mode, 0);
    EXPECT_EQ(fake->bits, 8);
    EXPECT_EQ(fake->speed, 10000000u);
}

TEST_F(SpiDrvTest, InitFailsAndClosesThePortWhenAnyStepFails)
{
    const unsigned long steps[] = {SPI_IOC_WR_MODE,          SPI_IOC_RD_MODE,         SPI_IOC_WR_BITS_PER_WORD,
                                   SPI_IOC_RD_BITS_PER_WORD, SPI_IOC_WR_MAX_SPEED_HZ, SPI_IOC_RD_MAX_SPEED_HZ};
    // Each settings request is made to fail in turn. init must then fail, close the opened
    // descriptor once, and send nothing after the failed request.
    for (unsigned long failing : steps) {
        SCOPED_TRACE(failing);
        auto state = std::make_shared<FakeSpiState>();
        state->failRequest = failing;
        SpiDrv drv(std::make_unique<FakeSpiIo>(state));
        ASSERT_EQ(drv.getDefaultConfig(SPI_CTRL_MASTER, &cfg), 0);
        EXPECT_EQ(drv.init(SPI_CTRL_MASTER, &cfg, false), -1);
        EXPECT_EQ(state->closeCount, 1);
        EXPECT_EQ(state->requests.back(), failing);
        // A port that failed to open transfers nothing.
        EXPECT_EQ(drv.writeReg(0x100, 1), -1);
        EXPECT_TRUE(state->transfers.empty());
    }

    auto state = std::make_shared<FakeSpiState>();
    // When open fails, no settings request is made.
    state->failOpen = true;
    SpiDrv drv(std::make_unique<FakeSpiIo>(state));
    ASSERT_EQ(drv.getDefaultConfig(SPI_CTRL_MASTER, &cfg), 0);
    EXPECT_EQ(drv.init(SPI_CTRL_MASTER, &cfg, false), -1);
    EXPECT_TRUE(state->requests.empty());
}

TEST_F(SpiDrvTest, NoDevicePathWithoutRootIsRefused)
{
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    SpiDrv drv(std::make_unique<FakeSpiIo>(fake));
    ASSERT_EQ(drv.getDefaultConfig(SPI_CTRL_MASTER, &cfg), 0);
    // In a simulation build without KAVRI_ROOT the default path is empty and init refuses it
    // before open. A hardware build keeps its built-in path, so the test is skipped there.
    if (cfg.device[0] != '\0') GTEST_SKIP() << "hardware build: the built-in path is used as it is";
    EXPECT_EQ(drv.init(SPI_CTRL_MASTER, &cfg, false), -1);
    EXPECT_EQ(fake->openCount, 0);
}

TEST_F(SpiDrvTest, RegisterFramesAreNineBytesBigEndian)
{
    auto drv = openDriver();
    ASSERT_EQ(drv->writeReg(0x00012345, 0xA1B2C3D4), 0);
    ASSERT_EQ(fake->transfers.size(), 1u);
    // Command 0x02, then address 0x00012345 and value 0xA1B2C3D4, each most significant byte
    // first.
    const std::vector<uint8_t> frame = {0x02, 0x00, 0x01, 0x23, 0x45, 0xA1, 0xB2, 0xC3, 0xD4};
    EXPECT_EQ(fake->transfers[0].tx, frame);
    EXPECT_EQ(fake->transfers[0].speedHz, 10000000u);
    EXPECT_EQ(fake->transfers[0].bitsPerWord, 8);

    // The fake answers the read from the register the write before set.
    EXPECT_EQ(drv->readReg(0x00012345), 0xA1B2C3D4u);
    ASSERT_EQ(fake->transfers.size(), 2u);
    EXPECT_EQ(fake->transfers[1].tx[0], 0x03);
    EXPECT_TRUE(fake->transfers[1].hadRx);
}

TEST_F(SpiDrvTest, FailedTransfersAreReported)
{
    auto drv = openDriver();
    uint8_t block[8] = {};
    uint8_t batch[9] = {};
    struct Case {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"writeReg", [&] { return drv->writeReg(4, 5); }},
        {"writeIOBlock", [&] { return drv->writeIOBlock(0, block, sizeof block); }},
        {"readIOBlock", [&] { return drv->readIOBlock(0, block, sizeof block); }},
        {"readBlock", [&] { return drv->readBlock(block, block, sizeof block); }},
        {"writeRNDBlock", [&] { return drv->writeRNDBlock(batch, sizeof batch); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // failTransferNumber is set to the index of the next transfer, so each call's first frame
        // fails.
        fake->failTransferNumber = static_cast<int>(fake->transfers.size());
        EXPECT_EQ(c.call(), -1);
    }
    fake->registers[8] = 0x1234;
    fake->failTransferNumber = static_cast<int>(fake->transfers.size());
    // readReg has no status, so a failed read gives 0 although register 8 holds 0x1234.
    EXPECT_EQ(drv->readReg(8), 0u);
}

TEST_F(SpiDrvTest, LongBlocksGoOutInWholeWordChunksWithAdvancingAddress)
{
    auto drv = openDriver();
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(drv->writeIOBlock(0x5000, data.data(), static_cast<uint32_t>(data.size())), 0);
    ASSERT_EQ(fake->transfers.size(), 2u);
    // The 5000 bytes split into 4088 + 912; the first frame is the 5-byte header plus 4088 bytes.
    EXPECT_EQ(fake->transfers[0].length, 5u + 4088u);
    const std::vector<uint8_t> second(fake->transfers[1].tx.begin(), fake->transfers[1].tx.begin() + 5);
    const uint32_t next = 0x5000 + 4088;
    // The second header carries 0x5000 + 4088 = 0x5FF8, whose low bytes are 0x5F and 0xF8.
    EXPECT_EQ(second, (std::vector<uint8_t>{0x04, 0, 0, uint8_t(next >> 8), uint8_t(next)}));

    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(drv->readIOBlock(0x5000, back.data(), static_cast<uint32_t>(back.size())), 0);
    // The fake keeps the written bytes, so a read across the same two chunks gives them back.
    EXPECT_EQ(back, data);

    EXPECT_EQ(drv->writeIOBlock(0, nullptr, 4), -1);
    const size_t before = fake->transfers.size();
    // Length 0 with real data succeeds and sends nothing.
    EXPECT_EQ(drv->writeIOBlock(0, data.data(), 0), 0);
    EXPECT_EQ(fake->transfers.size(), before);
}

TEST_F(SpiDrvTest, BatchReplacesTheLeadByteAndKeepsRecords)
{
    auto drv = openDriver();
    // The batch is 20 bytes: the lead byte, two records and three bytes left over.
    std::vector<uint8_t> batch(1 + 2 * 8 + 3, 0);
    uint8_t* cursor = batch.data() + 1;
    // The records are little-endian: address 0x5000 with value 0x11, then address 0x5004 with
    // value 0x22.
    const uint8_t records[16] = {0x00, 0x50, 0, 0, 0x11, 0, 0, 0, 0x04, 0x50, 0, 0, 0x22, 0, 0, 0};
    std::memcpy(cursor, records, sizeof records);
    const std::vector<uint8_t> original = batch;

    ASSERT_EQ(drv->writeRNDBlock(batch.data(), static_cast<uint32_t>(batch.size())), 0);
    EXPECT_EQ(batch, original) << "the caller's buffer is left alone";
    ASSERT_EQ(fake->transfers.size(), 1u);
    std::vector<uint8_t> expected = {SpiDrv::CMD_WRITE_RANDOM};
    expected.insert(expected.end(), records, records + sizeof records);
    EXPECT_EQ(fake->transfers[0].tx, expected) << "a remainder shorter than a record is not sent";
    EXPECT_EQ(fake->registers[0x5000], 0x11u);
    EXPECT_EQ(fake->registers[0x5004], 0x22u);

    // 8 bytes are fewer than the lead byte plus one record.
    EXPECT_EQ(drv->writeRNDBlock(batch.data(), 8), -1);
    EXPECT_EQ(drv->writeRNDBlock(nullptr, 17), -1);
}

TEST_F(SpiDrvTest, LongBatchesSplitAtRecordBoundaries)
{
    auto drv = openDriver();
    const uint32_t count = 600;
    std::vector<uint8_t> batch(1 + count * 8);
    uint8_t* cursor = batch.data() + 1;
    for (uint32_t i = 0; i < count; ++i) {
        // Record i sets address 0x5000 + 4i to i, both written least significant byte first.
        const uint32_t words[2] = {0x5000 + 4 * i, i};
        for (uint32_t w = 0; w < 2; ++w)
            for (int b = 0; b < 4; ++b) *cursor++ = uint8_t(words[w] >> (8 * b));
    }
    ASSERT_EQ(drv->writeRNDBlock(batch.data(), static_cast<uint32_t>(batch.size())), 0);
    ASSERT_EQ(fake->transfers.size(), 2u);
    // The first frame holds 511 records (4089 bytes) and the second the other 89.
    EXPECT_EQ(fake->transfers[0].length, 1u + 511u * 8u);
    EXPECT_EQ(fake->transfers[1].length, 1u + 89u * 8u);
    EXPECT_EQ(fake->transfers[1].tx[0], SpiDrv::CMD_WRITE_RANDOM);
    EXPECT_EQ(fake->registers.size(), count);
    // All 600 registers were written, and the last record, 599, went out in the second frame.
    EXPECT_EQ(fake->registers[0x5000 + 4 * 599], 599u);
}

TEST_F(SpiDrvTest, RawFullDuplexTransfer)
{
    auto drv = openDriver(SPI_CTRL_SLAVE);
    EXPECT_EQ(fake->openedPath, device("spidev1.0"));
    // The fake answers the raw transfer with these six bytes: rx gets them from the start, so
    // rx[5] is the last one, 0xDC, and rx[6] stays 0.
    fake->rawAnswer = {0x03, 0xAA, 0xAA, 0xAA, 0x01, 0xDC};
    uint8_t tx[15] = {0x03, 0xAA, 0xAA, 0xAA};
    uint8_t rx[15] = {};
    ASSERT_EQ(drv->readBlock(rx, tx, sizeof tx), 0);
    EXPECT_EQ(fake->transfers.back().tx, std::vector<uint8_t>(tx, tx + 15));
    EXPECT_EQ(rx[5], 0xDC);
    EXPECT_EQ(rx[6], 0);

    // No transmit buffer: zeros go out; nothing to move is no transfer; too long is refused.
    EXPECT_EQ(drv->readBlock(rx, nullptr, sizeof rx), 0);
    // A null tx shows up in the fake's record as an empty transmit buffer.
    EXPECT_TRUE(fake->transfers.back().tx.empty());
    const size_t before = fake->transfers.size();
    EXPECT_EQ(drv->readBlock(rx, tx, 0), 0);
    EXPECT_EQ(fake->transfers.size(), before);
    std::vector<uint8_t> huge(SpiDrv::MAX_TRANSFER + 1);
    // MAX_TRANSFER + 1 bytes are refused, because readBlock does not split a transfer.
    EXPECT_EQ(drv->readBlock(huge.data(), huge.data(), static_cast<uint32_t>(huge.size())), -1);
}

TEST_F(SpiDrvTest, ThreadSafePortSerialisesTransfers)
{
    auto drv = openDriver(SPI_CTRL_MASTER, true);
    auto writer = [&drv](uint32_t base) {
        for (uint32_t i = 0; i < 500; ++i) drv->writeReg(base + 4 * i, i);
    };
    std::thread first(writer, 0x10000);
    std::thread second(writer, 0x20000);
    first.join();
    second.join();
    // Each writeReg is serialised, so the fake records all 1000 frames from the two threads. The
    // address ranges starting at 0x10000 and 0x20000 do not overlap, which gives 1000 distinct
    // registers.
    EXPECT_EQ(fake->transfers.size(), 1000u);
    EXPECT_EQ(fake->registers.size(), 1000u);
}

TEST_F(SpiDrvTest, DestructorClosesThePort)
{
    {
        // Leaving the scope destroys the driver, and its destructor closes the descriptor it
        // opened.
        auto drv = openDriver();
    }
    EXPECT_EQ(fake->openCount, 1);
    EXPECT_EQ(fake->closeCount, 1);
}

}  // namespace
