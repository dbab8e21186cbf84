// The simulated settings EEPROM, driven frame by frame as the bus hands them over.
#include "instrument_sdk/SimCat25640.h"

#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using OrvakElec::Kavri::SimCat25640;

// SPI EEPROM instruction bytes, each sent as the first byte of a frame.
constexpr uint8_t kWren = 0x06;
constexpr uint8_t kWrdi = 0x04;
constexpr uint8_t kRdsr = 0x05;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrite = 0x02;

class SimCat25640Test : public ::testing::Test {
protected:
    // Clocks one whole frame through the chip and returns the bytes it drove back, one per byte
    // sent; `ok` receives transfer's own result.
    std::vector<uint8_t> send(SimCat25640& chip, std::vector<uint8_t> frame, bool* ok = nullptr)
    {
        std::vector<uint8_t> answer(frame.size(), 0);
        const bool done = chip.transfer(frame.data(), answer.data(), frame.size());
        if (ok) *ok = done;
        return answer;
    }
    // A two-byte RDSR frame: the status arrives in the second byte, clocked out while the dummy
    // zero is sent.
    uint8_t status(SimCat25640& chip) { return send(chip, {kRdsr, 0})[1]; }
    std::vector<uint8_t> read(SimCat25640& chip, uint16_t address, size_t length)
    {
        // The 16-bit address follows the opcode high byte first; for example, 0x0100 is sent as
        // 0x01, 0x00.
        std::vector<uint8_t> frame = {kRead, uint8_t(address >> 8), uint8_t(address)};
        // Zero dummy bytes clock the data out, so read(chip, 60, 4) sends a 7-byte frame and keeps
        // its last 4 bytes.
        frame.resize(3 + length, 0);
        const auto answer = send(chip, frame);
        return std::vector<uint8_t>(answer.begin() + 3, answer.end());
    }
    void write(SimCat25640& chip, uint16_t address, const std::vector<uint8_t>& data)
    {
        std::vector<uint8_t> frame = {kWrite, uint8_t(address >> 8), uint8_t(address)};
        frame.insert(frame.end(), data.begin(), data.end());
        send(chip, frame);
    }
    // Stops once status bit 0 clears, or after 10 polls, so a chip stuck busy ends the wait
    // instead of hanging it; the caller's later checks catch that case.
    void waitReady(SimCat25640& chip)
    {
        for (int poll = 0; poll < 10 && (status(chip) & 1); ++poll) {}
    }

    TempRoot m_root;
    // Keeps KAVRI_SIM_FAIL cleared for each test, so only the scoped settings below inject
    // failures.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

TEST_F(SimCat25640Test, WriteLatchAndBusyCycle)
{
    SimCat25640 chip;
    EXPECT_EQ(status(chip), 0x00);
    EXPECT_EQ(read(chip, 0, 4), std::vector<uint8_t>(4, 0xFF)) << "a new chip reads erased";

    write(chip, 0, {1, 2, 3, 4});
    EXPECT_EQ(status(chip), 0x00) << "a WRITE without WREN starts no cycle";
    EXPECT_EQ(read(chip, 0, 4), std::vector<uint8_t>(4, 0xFF));

    send(chip, {kWren, 0});
    EXPECT_EQ(status(chip), 0x02);
    send(chip, {kWrdi, 0});
    EXPECT_EQ(status(chip), 0x00);

    send(chip, {kWren, 0});
    write(chip, 0, {1, 2, 3, 4});
    EXPECT_EQ(status(chip), 0x01);
    send(chip, {kWren, 0});  // ignored while busy
    // Together with the status read above, the chip reports busy kBusyPolls times, and the WREN
    // sent while busy leaves the latch cleared.
    for (int poll = 1; poll < SimCat25640::kBusyPolls; ++poll) EXPECT_EQ(status(chip), 0x01) << "poll " << poll;
    EXPECT_EQ(status(chip), 0x00) << "ready, and the latch is cleared by the write";
    EXPECT_EQ(read(chip, 0, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(SimCat25640Test, WritesWrapInsideTheirPageAndReadsRunOn)
{
    SimCat25640 chip;
    send(chip, {kWren, 0});
    // Bytes 10 to 13 land at addresses 60 to 63, then the write wraps to its page start: 14 goes
    // to address 0 and 15 to address 1.
    write(chip, 60, {10, 11, 12, 13, 14, 15});
    waitReady(chip);
    EXPECT_EQ(read(chip, 60, 4), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(read(chip, 0, 2), (std::vector<uint8_t>{14, 15})) << "wrapped to the page start";
    EXPECT_EQ(read(chip, 64, 2), (std::vector<uint8_t>{0xFF, 0xFF})) << "the next page is untouched";

    send(chip, {kWren, 0});
    write(chip, 0, {0xA0});
    waitReady(chip);
    // Reads kCapacity-1 (erased), then wraps to address 0 (0xA0, overwritten) and address 1 (15,
    // from the wrapped write).
    EXPECT_EQ(read(chip, SimCat25640::kCapacity - 1, 3), (std::vector<uint8_t>{0xFF, 0xA0, 15}))
        << "a read runs on across the end of the array";
}

TEST_F(SimCat25640Test, ContentsSurviveARestart)
{
    const std::string image = m_root.file("var/lib/kavri-sim/spi/cat25640.bin");
    {
        SimCat25640 chip(image);
        send(chip, {kWren, 0});
        // The chip goes out of scope straight after the write; the checks below need the whole
        // array to be in the image file by then.
        write(chip, 0x100, {0xDE, 0xAD});
    }
    ASSERT_EQ(m_root.readFile("var/lib/kavri-sim/spi/cat25640.bin").size(), SimCat25640::kCapacity);
    SimCat25640 restarted(image);
    EXPECT_EQ(read(restarted, 0x100, 3), (std::vector<uint8_t>{0xDE, 0xAD, 0xFF}));

    // A short image reads erased past its end.
    ASSERT_TRUE(m_root.writeFile("short.bin", "AB"));
    SimCat25640 shortImage(m_root.file("short.bin"));
    EXPECT_EQ(read(shortImage, 0, 3), (std::vector<uint8_t>{'A', 'B', 0xFF}));
}

TEST_F(SimCat25640Test, InjectedFailures)
{
    SimCat25640 chip;
    send(chip, {kWren, 0});
    write(chip, 0, {7});
    waitReady(chip);
    {
        ScopedEnv fail("KAVRI_SIM_FAIL", "eeprom:status");
        EXPECT_EQ(status(chip), 0xFF);
        EXPECT_EQ(read(chip, 0, 1), std::vector<uint8_t>{7}) << "only the status is stuck";
    }
    {
        ScopedEnv fail("KAVRI_SIM_FAIL", "eeprom:transfer");
        bool ok = true;
        send(chip, {kRdsr, 0}, &ok);
        EXPECT_FALSE(ok);
    }
    {
        // The list may hold several entries separated by commas and spaces; only the eeprom:write
        // entry acts here.
        ScopedEnv fail("KAVRI_SIM_FAIL", "reboot, eeprom:write");
        send(chip, {kWren, 0});
        write(chip, 0, {9});
        EXPECT_EQ(status(chip), 0x01) << "the write is taken";
        waitReady(chip);
        EXPECT_EQ(read(chip, 0, 1), std::vector<uint8_t>{7}) << "but does not stick";
    }
    // Neither entry equals a known name, so the status read is unaffected.
    ScopedEnv other("KAVRI_SIM_FAIL", "eeprom:statusx,eepromx");
    EXPECT_EQ(status(chip), 0x00) << "entries are matched whole";
}

}  // namespace
