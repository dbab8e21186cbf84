// The recording back end: every write and batch record in order, over the memory back end.
#include "regs_backend_recording.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kavri::testsupport::TempRoot;

TEST(RecordingBackend, KeepsWritesAndBatchesInOrder)
{
    TempRoot dir;
    ASSERT_TRUE(dir.writeFile("memory_map.db", "0x100 | RW | 0x5\n0x104 | RW | 0x0\n0x108 | RO | 0x7\n"));
    DalConfig config;
    config.params["db_path"] = dir.file("memory_map.db");
    // The factory builds a recording device over the memory back end, using db_path from the
    // parameters.
    std::unique_ptr<DalDevice> device(RecordingBackendFactory(&config));
    ASSERT_TRUE(device);
    RecordingDalDevice* recording = recordingOf(device.get());
    ASSERT_NE(recording, nullptr);

    EXPECT_EQ(device->regWrite(0x100, 1), DAL_OK);
    // 0x104 starts at 0, so (0 & ~0xF0) | (0x30 & 0xF0) writes 0x30; the read is counted and only
    // the write is recorded.
    EXPECT_EQ(device->rmw(0x104, 0xF0, 0x30), DAL_OK);
    EXPECT_NE(device->regWrite(0x108, 9), DAL_OK);  // read-only: refused, still recorded
    const uint8_t block[] = {0x11, 0, 0, 0, 0x22, 0, 0, 0};
    EXPECT_EQ(device->blockWrite(0x100, block, sizeof block), DAL_OK);
    uint8_t batch[1 + 2 * DAL_BATCH_RECORD_SIZE] = {};
    dalBatchAppend(dalBatchAppend(batch + 1, 0x104, 0xA), 0x100, 0xB);
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, batch, sizeof batch), DAL_OK);
    EXPECT_EQ(device->ioctl(DAL_IOCTL_BATCH_WRITE, batch, sizeof batch), DAL_OK);

    // Each entry holds the address, the value, the batch number (0 outside a batch, then 1 and 2
    // for the two ioctls) and the result; the block write appears as one entry per word.
    const std::vector<RecordedWrite> expected = {
        {0x100, 1, 0, DAL_OK},    {0x104, 0x30, 0, DAL_OK}, {0x108, 9, 0, DAL_ERR_NOT_SUPPORTED},
        {0x100, 0x11, 0, DAL_OK}, {0x104, 0x22, 0, DAL_OK}, {0x104, 0xA, 1, DAL_OK},
        {0x100, 0xB, 1, DAL_OK},  {0x104, 0xA, 2, DAL_OK},  {0x100, 0xB, 2, DAL_OK},
    };
    EXPECT_EQ(recording->writes(), expected);
    uint32_t value = 0;
    EXPECT_EQ(device->regRead(0x100, value), DAL_OK);
    // 0xB comes from the last batch.
    EXPECT_EQ(value, 0xBu);
    EXPECT_EQ(recording->readCount(0x100), 1u);
    EXPECT_EQ(recording->readCount(0x104), 1u);  // the read of the read-modify-write

    // clear() empties both the write list and the read counts.
    recording->clear();
    EXPECT_TRUE(recording->writes().empty());
    EXPECT_EQ(recording->readCount(0x100), 0u);
}

TEST(RecordingBackend, NoDeviceHasNoRecording)
{
    EXPECT_EQ(recordingOf(nullptr), nullptr);
}

}  // namespace
