/*
 * Checks MemoryDalDevice against a small register map: access rights, read-modify-write and bit
 * helpers, word-wise blocks, the batch-write ioctl, a missing map and use from two threads. Each
 * fixture test writes the map into a fresh temporary folder and loads a new device from it, so no
 * test sees another's writes.
 */
#include "memory_dal_device.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace {

using kavri::testsupport::TempRoot;

// 0x104 has no reset value and is write-only; XX grants nothing; ROW matches RO first and is
// read-only; CMDRW matches RW.
const char* const kMap = "# test map\n"
                         "0x100 | RW | 0x5\n"
                         "0x104 | TRG\n"
                         "0x108 | XX | 0x7\n"
                         "0x10C | RO | 0xCAFE\n"
                         "0x110 | RW | 0x0\n"
                         "0x114 | RW | 0x0\n"
                         "0x118 | ROW | 0x3\n"
                         "0x11C | CMDRW | 0x0\n";

class MemoryDeviceTest : public ::testing::Test {
protected:
    // dir is declared before device, so it is built first and the map file exists when the device
    // loads it.
    MemoryDeviceTest() : device(dir.create("memory_map.db", kMap)) {}

    uint32_t value(uint32_t address)
    {
        // The sentinel shows a read that left the value alone.
        uint32_t v = 0xFFFFFFFF;
        EXPECT_EQ(device.regRead(address, v), DAL_OK) << std::hex << address;
        return v;
    }

    TempRoot dir{false};
    MemoryDalDevice device;
};

TEST_F(MemoryDeviceTest, AccessRightsAndUnknownAddresses)
{
    const struct {
        uint32_t address;
        int read;
        int write;
    } cases[] = {
        {0x100, DAL_OK, DAL_OK},
        {0x104, DAL_ERR_NOT_SUPPORTED, DAL_OK},
        {0x108, DAL_ERR_NOT_SUPPORTED, DAL_ERR_NOT_SUPPORTED},
        {0x10C, DAL_OK, DAL_ERR_NOT_SUPPORTED},
        {0x118, DAL_OK, DAL_ERR_NOT_SUPPORTED},
        {0x11C, DAL_OK, DAL_OK},
        {0x200, DAL_ERR_INVALID_ARG, DAL_ERR_INVALID_ARG},
        {0x101, DAL_ERR_INVALID_ARG, DAL_ERR_INVALID_ARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        uint32_t v = 0x1234;
        EXPECT_EQ(device.regRead(c.address, v), c.read);
        if (c.read != DAL_OK) {
            EXPECT_EQ(v, 0x1234u) << "a refused read leaves the value alone";
        }
        EXPECT_EQ(device.regWrite(c.address, 0x77), c.write);
    }
    EXPECT_EQ(value(0x100), 0x77u);
    EXPECT_EQ(value(0x10C), 0xCAFEu) << "a refused write keeps the register";
}

TEST_F(MemoryDeviceTest, ReadModifyWriteAndBits)
{
    const struct {
        const char* name;
        uint32_t start;
        std::function<int(DalDevice&)> op;
        int rc;
        uint32_t after;
    } cases[] = {
        {"rmw", 0xFF00FF00, [](DalDevice& d) { return d.rmw(0x110, 0x0000FFFF, 0x12345678); }, DAL_OK, 0xFF005678},
        {"setBit 3", 0, [](DalDevice& d) { return d.setBit(0x110, 3); }, DAL_OK, 8},
        {"setBit 31", 0, [](DalDevice& d) { return d.setBit(0x110, 31); }, DAL_OK, 0x80000000},
        {"setBit 40 writes back unchanged", 0x55, [](DalDevice& d) { return d.setBit(0x110, 40); }, DAL_OK, 0x55},
        {"setBit 0x103 takes the low byte", 0, [](DalDevice& d) { return d.setBit(0x110, 0x103); }, DAL_OK, 8},
        {"clearBit 0", 0xF, [](DalDevice& d) { return d.clearBit(0x110, 0); }, DAL_OK, 0xE},
        {"clearBit 32", 0xF, [](DalDevice& d) { return d.clearBit(0x110, 32); }, DAL_OK, 0xF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(device.regWrite(0x110, c.start), DAL_OK);
        EXPECT_EQ(c.op(device), c.rc);
        EXPECT_EQ(value(0x110), c.after);
    }

    ASSERT_EQ(device.regWrite(0x110, 0x80000004), DAL_OK);
    EXPECT_EQ(device.getBit(0x110, 2), 1);
    EXPECT_EQ(device.getBit(0x110, 3), 0);
    EXPECT_EQ(device.getBit(0x110, 31), 1);
    EXPECT_EQ(device.getBit(0x110, 40), 0);
    // getBit gives 0 when the read is refused, so 0 alone does not show the bit is clear.
    EXPECT_EQ(device.getBit(0x104, 0), 0) << "write-only reads as 0";
    EXPECT_EQ(device.getBit(0x200, 0), 0) << "unknown reads as 0";

    // A failed read ends rmw before any write.
    EXPECT_EQ(device.rmw(0x104, 1, 1), DAL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(device.setBit(0x200, 1), DAL_ERR_INVALID_ARG);
    // The read succeeds, and the write is then refused with the register unchanged.
    EXPECT_EQ(device.rmw(0x10C, 1, 0), DAL_ERR_NOT_SUPPORTED) << "readable but read-only";
    EXPECT_EQ(value(0x10C), 0xCAFEu);
}

TEST_F(MemoryDeviceTest, BlocksMoveWholeLittleEndianWords)
{
    const uint8_t ten[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    EXPECT_EQ(device.blockWrite(0x110, ten, sizeof ten), DAL_OK);
    EXPECT_EQ(value(0x110), 0x04030201u);
    EXPECT_EQ(value(0x114), 0x08070605u);
    // Two leftover bytes do not make a word; 0x118 keeps its reset value 3.
    EXPECT_EQ(value(0x118), 0x3u) << "the last 2 bytes are ignored";

    uint8_t back[8] = {};
    EXPECT_EQ(device.blockRead(0x110, back, sizeof back), DAL_OK);
    EXPECT_EQ(0, std::memcmp(back, ten, 8));

    // The first refused word ends the block; earlier words stay written.
    const uint8_t three[12] = {9, 0, 0, 0, 8, 0, 0, 0, 7, 0, 0, 0};
    EXPECT_EQ(device.blockWrite(0x110, three, sizeof three), DAL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(value(0x110), 9u);
    EXPECT_EQ(value(0x114), 8u);
    // 0x100 is readable, but 0x104 is write-only, so the read is refused at the second word.
    EXPECT_EQ(device.blockRead(0x100, back, 8), DAL_ERR_NOT_SUPPORTED);

    uint8_t rx[8] = {};
    const uint8_t tx[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(device.blockReadWrite(0x110, rx, tx, 8), DAL_OK);
    // rx ends up equal to tx for each word.
    EXPECT_EQ(0, std::memcmp(rx, tx, 8));
    EXPECT_EQ(device.blockReadWrite(0x10C, rx, tx, 4), DAL_ERR_NOT_SUPPORTED);
    EXPECT_EQ(device.blockWrite(0x110, nullptr, 4), DAL_ERR_INVALID_ARG);
}

// Builds a batch buffer: a zero header byte, then one record per address and value, then extra
// trailing bytes of 0xEE.
std::vector<uint8_t> batch(std::initializer_list<std::pair<uint32_t, uint32_t>> records, size_t extra = 0)
{
    std::vector<uint8_t> buffer(1 + records.size() * DAL_BATCH_RECORD_SIZE + extra, 0xEE);
    buffer[0] = 0;
    uint8_t* cursor = buffer.data() + 1;
    for (const auto& [address, value] : records) cursor = dalBatchAppend(cursor, address, value);
    return buffer;
}

TEST_F(MemoryDeviceTest, BatchWriteLayout)
{
    auto one = batch({{0x110, 0x11223344}});
    // The header byte plus one 8-byte record; the address is stored little-endian in bytes 1 to 4
    // and the value in bytes 5 to 8, so byte 5 is 0x44.
    ASSERT_EQ(one.size(), 9u);
    EXPECT_EQ(one[1], 0x10);
    EXPECT_EQ(one[2], 0x01);
    EXPECT_EQ(one[5], 0x44);
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, one.data(), 9), DAL_OK);
    EXPECT_EQ(value(0x110), 0x11223344u);

    auto withTail = batch({{0x110, 1}, {0x114, 2}}, 7);
    // The 7 trailing bytes are fewer than a record and are ignored.
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, withTail.data(), static_cast<uint32_t>(withTail.size())), DAL_OK);
    EXPECT_EQ(value(0x114), 2u);

    // Fewer than one record is refused; nothing is written.
    auto refused = batch({{0x110, 0x99}});
    // 8 bytes hold the header and only part of a record.
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, refused.data(), 8), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, refused.data(), 0), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, nullptr, 17), DAL_ERR_INVALID_ARG);
    // 0x110 still holds 1 from the batch with the tail.
    EXPECT_EQ(value(0x110), 1u);

    // The first refused record ends the batch.
    auto stops = batch({{0x110, 5}, {0x300, 6}, {0x114, 7}});
    // 0x300 is not in the map, so the batch stops there and 0x114 keeps 2.
    EXPECT_EQ(device.ioctl(DAL_IOCTL_BATCH_WRITE, stops.data(), static_cast<uint32_t>(stops.size())),
              DAL_ERR_INVALID_ARG);
    EXPECT_EQ(value(0x110), 5u);
    EXPECT_EQ(value(0x114), 2u);

    EXPECT_EQ(device.ioctl(1, one.data(), 9), DAL_ERR_NOT_SUPPORTED);
}

TEST(MemoryDevice, MissingMapGivesAnEmptyDevice)
{
    TempRoot dir{false};
    // The device is still built, with no registers at all.
    MemoryDalDevice device(dir.path() + "/absent.db");
    uint32_t v = 0;
    EXPECT_EQ(device.regRead(0, v), DAL_ERR_INVALID_ARG);
    EXPECT_EQ(device.regWrite(0, 1), DAL_ERR_INVALID_ARG);
}

TEST_F(MemoryDeviceTest, TwoThreadsShareTheDevice)
{
    auto hammer = [this](uint32_t address) {
        for (uint32_t i = 0; i < 2000; ++i) {
            device.regWrite(address, i);
            uint32_t v = 0;
            // Each thread reads the register that the other one writes.
            device.regRead(address ^ 4, v);
        }
    };
    std::thread first(hammer, 0x110);
    std::thread second(hammer, 0x114);
    first.join();
    second.join();
    // 1999 is the last loop index each thread wrote.
    EXPECT_EQ(value(0x110), 1999u);
    EXPECT_EQ(value(0x114), 1999u);
}

}  // namespace
