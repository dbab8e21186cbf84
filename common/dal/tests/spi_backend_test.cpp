/*
 * Tests the SPI register backend against a fake port. Each test opens a device through the
 * fixture, drives it with register, block, bit and ioctl calls, then checks the shared fake state:
 * the opened path, the clock, the transfers, the register contents and the close count. The fake
 * state is handed to the fake port when the device is opened, so a case that replaces it must do
 * so before opening. Failures are injected by naming an ioctl request or the index of a transfer
 * to fail.
 */
#include "fake_spi_io.h"
#include "regs_backend_spi.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

class SpiBackendTest : public ::testing::Test {
protected:
    // The fake port shares `fake`, so the assertions that follow open see what the device did to
    // the port.
    std::unique_ptr<DalDevice> open(const DalConfig& config)
    {
        return std::unique_ptr<DalDevice>(
            CreateSpiDevice(config, std::make_unique<SpiDrv>(std::make_unique<FakeSpiIo>(fake))));
    }

    kavri::testsupport::TempRoot m_root;  // KAVRI_ROOT, below which the SPI ports are looked for
    std::shared_ptr<FakeSpiState> fake = std::make_shared<FakeSpiState>();
};

TEST_F(SpiBackendTest, NullConfigurationGivesNoDevice)
{
    EXPECT_EQ(SpiBackendFactory(nullptr), nullptr);
}

TEST_F(SpiBackendTest, RoleSelectsThePortAndSpeedReplacesTheDefaultClock)
{
    // A zero speed keeps the default 10000000 Hz clock. The master role opens spidev0.0 and the
    // slave role opens spidev1.0.
    const struct {
        DalRole role;
        uint32_t speedHz;
        const char* path;
        uint32_t clock;
    } cases[] = {
        {DAL_ROLE_MASTER, 0, "dev/spidev0.0", 10000000},
        {DAL_ROLE_MASTER, 3000000, "dev/spidev0.0", 3000000},
        {DAL_ROLE_SLAVE, 10000000, "dev/spidev1.0", 10000000},
    };
    for (const auto& c : cases) {
        // Each case gets fresh state, so openedPath and transfers belong only to this case's
        // device.
        fake = std::make_shared<FakeSpiState>();
        DalConfig config;
        config.role = c.role;
        config.speedHz = c.speedHz;
        auto device = open(config);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(fake->openedPath, m_root.file(c.path));
        EXPECT_EQ(fake->speed, c.clock);
        // The clock must also reach each transfer, not only the port setup.
        ASSERT_EQ(device->regWrite(0x10, 1), DAL_OK);
        EXPECT_EQ(fake->transfers.back().speedHz, c.clock);
    }
}

TEST_F(SpiBackendTest, PortThatCannotBeSetUpGivesNoDevice)
{
    // Failing the speed request makes open fail after the port was opened, so the port must still
    // be closed exactly once.
    fake->failRequest = SPI_IOC_WR_MAX_SPEED_HZ;
    EXPECT_EQ(open(DalConfig{}), nullptr);
    EXPECT_EQ(fake->closeCount, 1);
}

TEST_F(SpiBackendTest, RegistersBlocksAndBitsGoOverTheWire)
{
    auto device = open(DalConfig{});
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->regWrite(0x02004, 0x40), DAL_OK);
    // setBit reads, ORs and writes back: 0x40 | (1 << 3) gives 0x48, and bit 6 then reads 1 from
    // the 0x40.
    EXPECT_EQ(device->setBit(0x02004, 3), DAL_OK);
    EXPECT_EQ(fake->registers[0x02004], 0x48u);
    uint32_t value = 0;
    EXPECT_EQ(device->regRead(0x02004, value), DAL_OK);
    EXPECT_EQ(value, 0x48u);
    EXPECT_EQ(device->getBit(0x02004, 6), 1);

    // These are two little-endian 32-bit words, 1 and 2; the second lands at register 0x5004, four
    // bytes past the start.
    const uint8_t words[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(device->blockWrite(0x5000, words, sizeof words), DAL_OK);
    EXPECT_EQ(fake->registers[0x5004], 2u);
    uint8_t back[8] = {};
    EXPECT_EQ(device->blockRead(0x5000, back, sizeof back), DAL_OK);
    EXPECT_EQ(0, std::memcmp(back, words, 8));
    EXPECT_EQ(device->blockWrite(0x5000, nullptr, 8), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device->blockRead(0x5000, nullptr, 8), DAL_ERR_INVALID_ARG);

    // The full-duplex exchange ignores the address and sends the frame as it is.
    fake->rawAnswer = {0x02, 0xCD, 'O', 'K'};
    // Only the first frame byte is set and the rest are sent as zeros; the fake's answer fills rx
    // from its first byte.
    uint8_t tx[15] = {0x02};
    uint8_t rx[15] = {};
    EXPECT_EQ(device->blockReadWrite(0x1234, rx, tx, sizeof tx), DAL_OK);
    EXPECT_EQ(fake->transfers.back().tx, std::vector<uint8_t>(tx, tx + 15));
    EXPECT_EQ(rx[2], 'O');
}

TEST_F(SpiBackendTest, TransferFailuresAreReportedAsGeneralErrors)
{
    auto device = open(DalConfig{});
    ASSERT_NE(device, nullptr);
    uint8_t buffer[17] = {};
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"regWrite", [&] { return device->regWrite(0x10, 1); }},
        {"blockWrite", [&] { return device->blockWrite(0x10, buffer, 8); }},
        {"blockRead", [&] { return device->blockRead(0x10, buffer, 8); }},
        {"blockReadWrite", [&] { return device->blockReadWrite(0, buffer, buffer, 15); }},
        {"batch", [&] { return device->ioctl(DAL_IOCTL_BATCH_WRITE, buffer, sizeof buffer); }},
        {"setBit", [&] { return device->setBit(0x10, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // failTransferNumber is the index of the next transfer. For setBit the first transfer is
        // its read, which reports no status, so its write, one transfer later, is the one that
        // fails.
        fake->failTransferNumber = static_cast<int>(fake->transfers.size()) + (std::string(c.name) == "setBit" ? 1 : 0);
        EXPECT_EQ(c.call(), DAL_ERR_GENERAL);
    }
    // A read has no status on this bus.
    fake->failTransferNumber = static_cast<int>(fake->transfers.size());
    uint32_t value = 7;
    // The failed read still returns DAL_OK, and the 7 is overwritten with 0.
    EXPECT_EQ(device->regRead(0x10, value), DAL_OK);
    EXPECT_EQ(value, 0u);
}

TEST_F(SpiBackendTest, BatchIoctl)
{
    auto device = open(DalConfig{});
    ASSERT_NE(device, nullptr);
    // The buffer holds one leading byte, then two 8-byte entries. dalBatchAppend returns the
    // position after the entry it wrote, so the second entry follows the first.
    std::vector<uint8_t> batch(1 + 16, 0);
    uint8_t* cursor = dalBatchAppend(batch.data() + 1, 0x5000, 0xA);
    dalBatchAppend(cursor, 0x5004, 0xB);
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, batch.data(), static_cast<uint32_t>(batch.size())), DAL_OK);
    EXPECT_EQ(fake->registers[0x5000], 0xAu);
    EXPECT_EQ(fake->registers[0x5004], 0xBu);
    // The whole 17-byte buffer goes out in one transfer.
    EXPECT_EQ(fake->transfers.back().length, 17u);

    // Each refused call below must send nothing, which is checked against this count.
    const size_t before = fake->transfers.size();
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, batch.data(), 0), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, batch.data(), 8), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, nullptr, 17), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device->ioctl(1, batch.data(), 17), DAL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(fake->transfers.size(), before);
}

TEST_F(SpiBackendTest, DestroyingTheDeviceClosesThePort)
{
    auto device = open(DalConfig{});
    ASSERT_NE(device, nullptr);
    // The port is closed by the device's destructor.
    device.reset();
    EXPECT_EQ(fake->closeCount, 1);
}

}  // namespace
