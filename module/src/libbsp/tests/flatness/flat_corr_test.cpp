// The flatness correction list: values in each mode, editing, the limits and the 8-byte
// records of blocks and files.
#include "flatness/flat_corr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr uint64_t GHz = 1000000000ull;

// Each test works on the single shared list. The destructor resets the instance so no points, mode
// or flag carry into the next test.
class FlatCorrTest : public ::testing::Test {
protected:
    ~FlatCorrTest() override { FlatCorr::resetInstanceForTests(); }
    FlatCorr& fc = *FlatCorr::getInstance();
};

// Encodes the points as consecutive 8-byte records, the layout loadFlatCorrData reads.
std::vector<uint8_t> records(const std::vector<stFCPointReq_t>& points)
{
    std::vector<uint8_t> bytes(points.size() * kFCPointRecordSize);
    for (size_t i = 0; i < points.size(); ++i) encodeFCPoint(points[i], bytes.data() + i * kFCPointRecordSize);
    return bytes;
}

float valueAt(const FlatCorr& fc, uint64_t hz)
{
    // Starts at -1 so a call that writes nothing is visible. The check fails the test unless the
    // lookup returns 0.
    float value = -1.0f;
    EXPECT_EQ(fc.getFCValue(hz, value), 0);
    return value;
}

TEST_F(FlatCorrTest, ValuesInEachMode)
{
    ASSERT_EQ(fc.addFCPoint({2 * GHz, 300}), 0);
    ASSERT_EQ(fc.addFCPoint({1 * GHz, 100}), 0);  // inserted in order
    // With points at 1 GHz (100) and 2 GHz (300), interpolation gives 150 at 1.25 GHz, a quarter
    // of the way, and 0 outside the list. Lower takes the point at or below, Higher the one at or
    // above, each giving 0 where none exists. eFCModeErr behaves as interpolation.
    const struct {
        eFCMode_t mode;
        uint64_t hz;
        float value;
    } cases[] = {
        {eFCModeInterp, 1500000000, 200}, {eFCModeInterp, 500000000, 0},    {eFCModeInterp, 2500000000, 0},
        {eFCModeInterp, 2 * GHz, 300},    {eFCModeInterp, 1250000000, 150}, {eFCModeLower, 1500000000, 100},
        {eFCModeLower, 2500000000, 300},  {eFCModeLower, 500000000, 0},     {eFCModeHigher, 1500000000, 300},
        {eFCModeHigher, 500000000, 100},  {eFCModeHigher, 2500000000, 0},   {eFCModeErr, 1500000000, 200},
        {eFCModeLower, 1 * GHz, 100},     {eFCModeHigher, 2 * GHz, 300},
    };
    for (const auto& c : cases) {
        fc.setFCMode(c.mode);
        EXPECT_FLOAT_EQ(valueAt(fc, c.hz), c.value) << c.mode << " at " << c.hz;
    }
    stFCPointReq_t lo{};
    stFCPointReq_t hi{};
    ASSERT_EQ(fc.getFCBrackets(1500000000, lo, hi), 0);
    EXPECT_EQ(lo.freq, 1 * GHz);
    EXPECT_EQ(hi.freq, 2 * GHz);
    // Beyond the last point both brackets are the last point.
    ASSERT_EQ(fc.getFCBrackets(3 * GHz, lo, hi), 0);
    EXPECT_EQ(lo.freq, 2 * GHz);
    EXPECT_EQ(hi.freq, 2 * GHz);
}

TEST_F(FlatCorrTest, OnePointBracketsEveryFrequency)
{
    ASSERT_EQ(fc.addFCPoint({1 * GHz, 250}), 0);
    // With a single point, Lower covers every frequency at or above it, Higher every one at or
    // below it, and interpolation only the point itself.
    const struct {
        eFCMode_t mode;
        uint64_t hz;
        float value;
    } cases[] = {
        {eFCModeLower, 1 * GHz, 250},  {eFCModeLower, 2 * GHz, 250}, {eFCModeLower, 1, 0},
        {eFCModeHigher, 1 * GHz, 250}, {eFCModeHigher, 1, 250},      {eFCModeHigher, 2 * GHz, 0},
        {eFCModeInterp, 1 * GHz, 250}, {eFCModeInterp, 2 * GHz, 0},
    };
    for (const auto& c : cases) {
        fc.setFCMode(c.mode);
        EXPECT_FLOAT_EQ(valueAt(fc, c.hz), c.value) << c.mode << " at " << c.hz;
    }
}

TEST_F(FlatCorrTest, EditingTheList)
{
    float untouched = 42.0f;
    // On an empty list, lookups, brackets and enabling return -6 and leave the output and the
    // enable flag unchanged.
    EXPECT_EQ(fc.getFCValue(1, untouched), -6);
    EXPECT_FLOAT_EQ(untouched, 42.0f);
    stFCPointReq_t lo{};
    stFCPointReq_t hi{};
    EXPECT_EQ(fc.getFCBrackets(1, lo, hi), -6);
    EXPECT_EQ(fc.setFCEnable(true), -6);
    EXPECT_FALSE(fc.getFCEnable());

    ASSERT_EQ(fc.addFCPoint({1 * GHz, 100}), 0);
    ASSERT_EQ(fc.addFCPoint({3 * GHz, 300}), 0);
    ASSERT_EQ(fc.addFCPoint({1 * GHz, 111}), 0);  // replaces
    EXPECT_EQ(fc.getFCPointsCounter(), 2u);
    stFCPointReq_t point{};
    ASSERT_TRUE(fc.getFCPoint(0, point));
    EXPECT_EQ(point.power, 111u);
    EXPECT_FALSE(fc.getFCPoint(2, point));
    // The search returns the insertion index: 2 GHz falls at index 1, and 4 GHz, past the end,
    // gives the count.
    EXPECT_EQ(fc.freqIndexBinarySearch(2 * GHz), 1u);
    EXPECT_EQ(fc.freqIndexBinarySearch(4 * GHz), 2u);

    EXPECT_EQ(fc.setFCEnable(true), 0);
    // Indexes are zero based, and an index equal to the count is refused with -1.
    EXPECT_EQ(fc.deleteFCPoint(2), -1);
    EXPECT_EQ(fc.deleteFCPoint(0), 0);
    ASSERT_TRUE(fc.getFCPoint(0, point));
    EXPECT_EQ(point.freq, 3 * GHz);
    EXPECT_EQ(fc.getFCPointsCounter(), 1u);

    fc.setFCFilename("flat.clist");
    EXPECT_EQ(fc.getFCFilename(), "flat.clist");
    fc.setFCFilename(std::string(200, 'n').c_str());
    // Names are cut at 127 characters.
    EXPECT_EQ(fc.getFCFilename(), std::string(127, 'n'));
    fc.setFCMode(eFCModeLower);
    // Resetting empties the list and restores the default name and the interpolation mode.
    fc.resetFC();
    EXPECT_EQ(fc.getFCPointsCounter(), 0u);
    EXPECT_EQ(fc.getFCFilename(), "UNTITLED");
    EXPECT_EQ(fc.getFCMode(), eFCModeInterp);
    EXPECT_TRUE(fc.getFCEnable());  // the flag outlives the list
    float none = 0.0f;
    EXPECT_EQ(fc.getFCValue(1, none), -6);
}

TEST_F(FlatCorrTest, AddingStopsAt2047Points)
{
    // 2047 distinct points fill the list for addFCPoint. A new frequency is then refused, but a
    // replacement of an existing one is not.
    for (uint64_t i = 0; i < 2047; ++i) ASSERT_EQ(fc.addFCPoint({(i + 1) * 1000, 1}), 0) << i;
    EXPECT_EQ(fc.addFCPoint({5000000, 1}), -1);
    EXPECT_EQ(fc.addFCPoint({1000, 7}), 0);  // a replacement still works when full
    EXPECT_EQ(fc.getFCPointsCounter(), 2047u);
}

TEST_F(FlatCorrTest, RecordsAreLittleEndianWords)
{
    // The record holds the frequency's six low bytes and then the 16-bit power, each least
    // significant byte first.
    const stFCPointReq_t point{0x0000123456789ABCull, 0xFEDC};
    uint8_t bytes[kFCPointRecordSize];
    encodeFCPoint(point, bytes);
    const uint8_t expected[] = {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0xDC, 0xFE};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), std::vector<uint8_t>(expected, expected + 8));
    const stFCPointReq_t back = decodeFCPoint(bytes);
    EXPECT_EQ(back.freq, point.freq);
    EXPECT_EQ(back.power, point.power);
}

TEST_F(FlatCorrTest, BlockLoadsAndDownloads)
{
    // A null block is refused with -1.
    EXPECT_EQ(fc.loadFlatCorrData(nullptr, 8), -1);
    std::vector<uint8_t> block = records({{1 * GHz, 100}, {2 * GHz, 200}});
    block.resize(20, 0xAA);  // a trailing part of a record is dropped
    fc.setFCFilename("old.clist");
    // A load replaces the list and resets the name to UNTITLED. The 20 bytes give two whole
    // records.
    ASSERT_EQ(fc.loadFlatCorrData(block.data(), 20), 0);
    EXPECT_EQ(fc.getFCPointsCounter(), 2u);
    EXPECT_EQ(fc.getFCFilename(), "UNTITLED");

    // Download writes only the records held, 16 bytes here, and leaves the rest of the buffer
    // untouched.
    std::vector<uint8_t> out(64, 0x55);
    EXPECT_EQ(fc.downloadFlatCorrData(nullptr, 8), -1);
    ASSERT_EQ(fc.downloadFlatCorrData(out.data(), static_cast<uint32_t>(out.size())), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 16),
              std::vector<uint8_t>(block.begin(), block.begin() + 16));
    EXPECT_EQ(out[16], 0x55);
    // A 12-byte buffer receives the first record and the first half of the second.
    std::vector<uint8_t> partial(12, 0x55);
    ASSERT_EQ(fc.downloadFlatCorrData(partial.data(), 12), 0);
    EXPECT_EQ(partial, std::vector<uint8_t>(block.begin(), block.begin() + 12));
}

TEST_F(FlatCorrTest, BlocksOfMoreThan2048PointsAreCut)
{
    std::vector<stFCPointReq_t> points;
    for (uint64_t i = 0; i < 2050; ++i) points.push_back({(i + 1) * 1000, static_cast<uint16_t>(i)});
    const std::vector<uint8_t> block = records(points);
    // Loading keeps the first 2048 of the 2050 records, one more than addFCPoint allows. The last
    // kept point is 2048 × 1000 Hz.
    ASSERT_EQ(fc.loadFlatCorrData(block.data(), static_cast<uint32_t>(block.size())), 0);
    EXPECT_EQ(fc.getFCPointsCounter(), 2048u);
    stFCPointReq_t last{};
    ASSERT_TRUE(fc.getFCPoint(2047, last));
    EXPECT_EQ(last.freq, 2048000u);
    // A full list refuses a new point.
    EXPECT_EQ(fc.addFCPoint({1, 1}), -1);
}

TEST_F(FlatCorrTest, UnsortedBlocksAreRefusedWithTheListUnchanged)
{
    ASSERT_EQ(fc.addFCPoint({5 * GHz, 500}), 0);
    fc.setFCFilename("kept.clist");
    // Descending, repeated and partly unsorted blocks all return -1 without touching the list, so
    // the existing point, its value and the name remain.
    const std::vector<std::vector<stFCPointReq_t>> refused = {
        {{2 * GHz, 1}, {1 * GHz, 2}},
        {{1 * GHz, 1}, {1 * GHz, 2}},
        {{1 * GHz, 1}, {3 * GHz, 2}, {2 * GHz, 3}},
    };
    for (const auto& points : refused) {
        const std::vector<uint8_t> block = records(points);
        EXPECT_EQ(fc.loadFlatCorrData(block.data(), static_cast<uint32_t>(block.size())), -1);
        EXPECT_EQ(fc.getFCPointsCounter(), 1u);
        EXPECT_EQ(fc.getFCFilename(), "kept.clist");
        EXPECT_FLOAT_EQ(valueAt(fc, 5 * GHz), 500.0f);
    }
}

}  // namespace
