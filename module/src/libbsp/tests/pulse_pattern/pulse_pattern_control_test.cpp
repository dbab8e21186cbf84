// The pulse pattern engine on the simulated board with the recording register back end: the
// step registers and clock counts of a table write in batches and one by one, the update,
// append and delete rules, block loads and uploads, the pulse step, and starting and stopping
// against the other users of the list tracker.
#include "simulated_board.h"

#include "../list/list_steps.h"
#include "list/list_registers.h"
#include "pulse_pattern/pattern_entry.h"
#include "pulse_pattern/pattern_registers.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace bsp_test;

namespace {

// Builds a step request for the zero-based table index `index`, with times in seconds; fields not
// set here stay zero-initialised. In these tests a table reaches the registers only once a step
// flagged last arrives, or when pulsePatternWrite is called.
stPatternReq_t patt(uint32_t index, double on, double off, uint32_t repetitions = 1, bool last = false)
{
    stPatternReq_t s{};
    s.stepNum = index;
    s.onTime = on;
    s.offTime = off;
    s.stepRep = repetitions;
    s.lastStep = last;
    return s;
}

// One record of a block load in the form encodePattEntry takes: the block's step number (record 1
// becomes table index 0), the repetition count, and the off and on times in nanoseconds.
struct Record {
    uint16_t step;
    uint16_t repetitions;
    uint64_t offNs;
    uint64_t onNs;
};

// Packs the records back to back, each in its own kPattEntrySize-byte slot, so n records are
// exactly n * kPattEntrySize bytes with nothing before or after them.
std::string block(const std::vector<Record>& records)
{
    std::string bytes(records.size() * bsp::kPattEntrySize, '\0');
    for (size_t i = 0; i < records.size(); ++i) {
        bsp::binPattEntry entry;
        entry.step = records[i].step;
        entry.repetitions = records[i].repetitions;
        entry.offtime = records[i].offNs;
        entry.ontime = records[i].onNs;
        bsp::encodePattEntry(entry, reinterpret_cast<uint8_t*>(&bytes[i * bsp::kPattEntrySize]));
    }
    return bytes;
}

// The first time from `ns` on that the read-back gives back unchanged (it truncates: 248 ns
// comes back as 247).
uint64_t surviving(uint64_t ns)
{
    while (static_cast<uint64_t>(static_cast<double>(ns) * 1e-9 / 1e-9) != ns) ++ns;
    return ns;
}

class PulsePatternTest : public FpgaFixture {
protected:
    // runTime is configuration text for the engine; the tests pass "LIST_BURST: 0" to get the
    // register writes one by one instead of in batches.
    FpgaControl& buildEngine(const std::string& runTime = "") { return buildRecordedEngine(runTime); }
    // Steps 0..count-1 of 1 us on and (i + 1) us off; the final one flagged last when asked.
    static void fill(FpgaControl& fpga, uint32_t count, bool lastFlag = true)
    {
        // Step i gets i + 1 repetitions and (i + 1) us off, so fill(5) gives repetitions 1 to 5;
        // index 0 comes first, so every fill starts a new table.
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(i, 1e-6, (i + 1) * 1e-6, i + 1, lastFlag && i + 1 == count)))
                << i;
    }
    // Writes anywhere from the step word register to the store register. Each stored step yields
    // six of them, in the order StepRegistersInTheirOrder lists.
    static std::vector<std::pair<uint32_t, uint32_t>> patternWrites(FpgaControl& fpga)
    {
        return writesBetween(fpga, fpga_reg::PATT_STEP_WORD, fpga_reg::PATT_STORE_STEP);
    }
    // Joins the one high-half write and the one low-half write into a 64-bit clock count. Any
    // other number of writes fails the test and gives 0, so clear the recording before the step
    // being checked.
    static uint64_t clocks(FpgaControl& fpga, uint32_t low, uint32_t high)
    {
        const std::vector<uint32_t> lows = valuesOf(fpga, low);
        const std::vector<uint32_t> highs = valuesOf(fpga, high);
        if (lows.size() != 1 || highs.size() != 1) {
            ADD_FAILURE() << "expected one write of each half, got " << lows.size() << " and " << highs.size();
            return 0;
        }
        return uint64_t{highs[0]} << 32 | lows[0];
    }
    // Bit 0 of the run register means running; bit 1 is the external clock source, which is why a
    // running pulse on the external clock reads 3.
    static bool running(FpgaControl& fpga) { return reg(fpga, fpga_reg::PATTERN_ENGINE_RUN) & 1; }
    std::string trackerOf(FpgaControl& fpga)
    {
        // debugListInfo fills a fixed 64-byte buffer; the zero initialisation gives an empty
        // string if nothing is written into it.
        char info[64] = {};
        fpga.debugListInfo(info, sizeof info);
        return info;
    }
};

TEST_F(PulsePatternTest, TimesBecomeTheNearestEngineClock)
{
    FpgaControl& fpga = buildEngine();
    const struct {
        const char* what;
        double seconds;
        uint64_t clocks;
    } cases[] = {
        {"12 ns: a half, away from zero", 12e-9, 2},
        {"11 ns", 11e-9, 1},
        {"4 ns", 4e-9, 1},
        {"3.9 ns", 3.9e-9, 0},
        {"100 s: beyond 32 bits", 100.0, 12500000000ull},
        {"a negative time: two's complement", -8e-9, ~uint64_t{0}},
    };
    // -8 ns is -1 clock, which comes out as all ones across both 32-bit halves.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared on every round so clocks() sees exactly one write of each half.
        recording(fpga).clear();
        // Flagged last so the single step is written at once. On and off get the same time, so
        // both register pairs are checked against one expected count.
        ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(0, c.seconds, c.seconds, 1, true)));
        EXPECT_EQ(clocks(fpga, fpga_reg::PATT_ON_LOW, fpga_reg::PATT_ON_HIGH), c.clocks);
        EXPECT_EQ(clocks(fpga, fpga_reg::PATT_OFF_LOW, fpga_reg::PATT_OFF_HIGH), c.clocks);
    }
}

TEST_F(PulsePatternTest, StepRegistersInTheirOrder)
{
    FpgaControl& fpga = buildEngine();
    // Step 0 is not flagged last, so nothing is written when it arrives; the step 1 request
    // carries the last flag, and both steps then go out in index order, six writes each.
    ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(0, 1e-6, 2e-6, 3)));
    ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(1, 3e-6, 4e-6, 0x12345, true)));
    // The step word holds repetitions from bit 12, the index in the low bits and bit 28 for last.
    // Of 0x12345 only the low 16 bits, 0x2345, are kept: 0x2345000 | 0x10000000 | 1 = 0x12345001.
    // The times are 8 ns clocks, 1 us = 125 and 2 us = 250, split into low and high words.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0x4000, 0x3000},     {0x4004, 125}, {0x4008, 0}, {0x400C, 250}, {0x4010, 0}, {0x4018, 1},
        {0x4000, 0x12345001}, {0x4004, 375}, {0x4008, 0}, {0x400C, 500}, {0x4010, 0}, {0x4018, 1},
    };
    EXPECT_EQ(patternWrites(fpga), expected) << "bit 28 last, repetitions cut to 16 bits from bit 12";
}

TEST_F(PulsePatternTest, BurstWritesBatchesOf32StepsLikeTheLegacyWrites)
{
    FpgaControl& burst = buildEngine();
    // fill flags step 32 as last, so all 33 steps are written in one go.
    fill(burst, 33);
    // 192 records = 1537 bytes, then 6 records = 49 bytes.
    EXPECT_EQ(batchSizes(burst), (std::vector<uint32_t>{32 * 6, 6}));
    // One pause of 1000 us between the two batches, and none after the final batch.
    EXPECT_EQ(pauses, std::vector<std::chrono::microseconds>{std::chrono::microseconds(1000)});
    const auto burstWrites = patternWrites(burst);
    ASSERT_EQ(burstWrites.size(), 33u * 6);

    // Without batching, the same 33 steps give the same register writes in the same order.
    FpgaControl& legacy = buildEngine("LIST_BURST: 0\n");
    fill(legacy, 33);
    EXPECT_TRUE(batchSizes(legacy).empty());
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(patternWrites(legacy), burstWrites);

    FpgaControl& full = buildEngine();
    // A full table comes out as 64 batches of 32 steps, which makes PATT_LIST_MAX_STEPS 2048, with
    // 63 pauses between them.
    fill(full, PATT_LIST_MAX_STEPS);
    EXPECT_EQ(batchSizes(full), std::vector<uint32_t>(64, 32 * 6));
    EXPECT_EQ(pauses.size(), 63u);
}

TEST_F(PulsePatternTest, StepsAreDefinedInOrder)
{
    FpgaControl& fpga = buildEngine();
    // Steps 0 to 9 with no last flag: the counter reaches 10, but no register is touched.
    fill(fpga, 10, false);
    EXPECT_TRUE(patternWrites(fpga).empty()) << "nothing flagged last: nothing written";
    // Indexes are zero-based, so index 11 would leave a gap after index 9 and is refused.
    EXPECT_FALSE(fpga.pulsePatternStepUpdate(patt(11, 1e-6, 1e-6))) << "step 12 of ten";
    EXPECT_TRUE(fpga.pulsePatternStepUpdate(patt(10, 5e-6, 1e-6))) << "step 11 appends";
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 11u);
    EXPECT_TRUE(fpga.pulsePatternStepUpdate(patt(3, 7e-6, 1e-6))) << "an existing step is redefined";
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 11u);
    EXPECT_EQ(fpga.pulsePatternStepRead(3)->onTime, 7e-6);
    EXPECT_TRUE(fpga.pulsePatternStepUpdate(patt(0, 9e-6, 1e-6))) << "step 1 restarts the list";
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 1u);
    // Restarting at index 0 dropped every later step, so reading index 1 gives null.
    EXPECT_EQ(fpga.pulsePatternStepRead(1), nullptr);
    EXPECT_EQ(fpga.pulsePatternStepRead(0)->onTime, 9e-6);

    // A full table refuses every update, the one that would start anew too.
    fill(fpga, PATT_LIST_MAX_STEPS, false);
    // Even index 0, which restarts a table that is not full, is refused here. The same goes for
    // redefining the existing index 2047.
    EXPECT_FALSE(fpga.pulsePatternStepUpdate(patt(0, 2e-6, 1e-6)));
    EXPECT_FALSE(fpga.pulsePatternStepUpdate(patt(2047, 2e-6, 1e-6)));
    EXPECT_EQ(fpga.pulsePatternStepRead(0)->onTime, 1e-6);
}

TEST_F(PulsePatternTest, DeleteRenumbersAndKeepsTheLastMark)
{
    FpgaControl& fpga = buildEngine("LIST_BURST: 0\n");
    fill(fpga, 5);
    // Index 5 is one past the end of five steps.
    EXPECT_FALSE(fpga.pulsePatternStepDelete(5));
    recording(fpga).clear();
    // Deleting index 1 moves indexes 2 to 4 down, renumbers their stepNum and rewrites the whole
    // shorter table.
    ASSERT_TRUE(fpga.pulsePatternStepDelete(1));
    ASSERT_EQ(fpga.getPulsePatternListCounter(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const stPatternReq_t* s = fpga.pulsePatternStepRead(i);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->stepNum, i);
        EXPECT_EQ(s->stepRep, i == 0 ? 1u : i + 2) << "steps 3 to 5 moved to 2 to 4";
        EXPECT_EQ(s->lastStep, i == 3);
    }
    // These are the step words of the rewritten table. 0x1000 is one repetition at index 0; 0x3001
    // and 0x4002 follow; 0x10005003 is five repetitions at index 3, flagged last.
    EXPECT_EQ(valuesOf(fpga, fpga_reg::PATT_STEP_WORD), (std::vector<uint32_t>{0x1000, 0x3001, 0x4002, 0x10005003}))
        << "the shorter table was written";

    // The last step: the one before it takes the mark.
    ASSERT_TRUE(fpga.pulsePatternStepDelete(3));
    // Four steps became three, and index 2 (4 repetitions) now carries the last mark.
    EXPECT_TRUE(fpga.pulsePatternStepRead(2)->lastStep);
    // A step flagged last in the middle: the steps after it close the gap.
    ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(1, 1e-6, 1e-6, 9, true)));
    // Index 1 is flagged last in the middle of the table. Deleting it passes the mark to index 0
    // and moves the step with 4 repetitions down to index 1.
    ASSERT_TRUE(fpga.pulsePatternStepDelete(1));
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 2u);
    EXPECT_TRUE(fpga.pulsePatternStepRead(0)->lastStep);
    EXPECT_EQ(fpga.pulsePatternStepRead(1)->stepRep, 4u);
    EXPECT_EQ(fpga.pulsePatternStepRead(1)->stepNum, 1u);

    // Deleting the only step leaves the engine as it was.
    fill(fpga, 1);
    // fill(1) has just restarted the table with a single last-flagged step, so this delete leaves
    // it empty.
    recording(fpga).clear();
    ASSERT_TRUE(fpga.pulsePatternStepDelete(0));
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 0u);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_NE(logText().find("pushed an empty pulse pattern list. aborting."), std::string::npos);
}

TEST_F(PulsePatternTest, BlockLoadStoresInOrderAndSkipsRefusedRecords)
{
    FpgaControl& fpga = buildEngine();
    // Block step numbers count from 1, so records 1 to 3 become indexes 0 to 2, with off and on
    // given in ns.
    const std::string three = block({{1, 1, 1000, 500}, {2, 2, 2000, 600}, {3, 3, 3000, 700}});
    // The 19 trailing bytes of 0x7F are fewer than one record and are ignored.
    const std::string withTail = three + std::string(19, '\x7F');
    ASSERT_EQ(fpga.loadPulsePatternList(withTail.data(), static_cast<uint32_t>(withTail.size())), ERR_OK);
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 3u);
    // Only the final record of a block is flagged last.
    EXPECT_FALSE(fpga.pulsePatternStepRead(1)->lastStep);
    EXPECT_TRUE(fpga.pulsePatternStepRead(2)->lastStep);
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{3 * 6}) << "written once, with the last record";

    recording(fpga).clear();
    // Less than one record stores nothing, still succeeds and leaves the earlier table as it was.
    EXPECT_EQ(fpga.loadPulsePatternList(three.data(), 19), ERR_OK) << "shorter than a record";
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 3u);
    EXPECT_TRUE(recording(fpga).writes().empty());

    // Step 0 and a gap are skipped and counted; the rest is stored.
    const std::string gaps = block({{1, 1, 8, 8}, {0, 1, 8, 8}, {5, 1, 8, 8}, {2, 4, 16, 16}});
    // Record 1 restarts the table at index 0. Record 0 is refused, and record 5 would leave a gap.
    // Record 2 appends as index 1 with 4 repetitions, so 2 of the 4 records are stored.
    ASSERT_EQ(fpga.loadPulsePatternList(gaps.data(), static_cast<uint32_t>(gaps.size())), ERR_OK);
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 2u);
    EXPECT_EQ(fpga.pulsePatternStepRead(1)->stepRep, 4u);
    EXPECT_NE(logText().find("only 2 patterns added out of 4"), std::string::npos);

    fpga.pulsePatternDeleteAll();
    recording(fpga).clear();
    const std::string late = block({{2, 1, 8, 8}, {3, 1, 8, 8}, {4, 1, 8, 8}});
    // After delete-all, a block that begins at step 2 has no step 1 to follow, so every record is
    // refused.
    ASSERT_EQ(fpga.loadPulsePatternList(late.data(), static_cast<uint32_t>(late.size())), ERR_OK);
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 0u);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_NE(logText().find("only 0 patterns added out of 3"), std::string::npos);

    // A full table stores nothing and says so.
    fill(fpga, PATT_LIST_MAX_STEPS, false);
    // With 2048 steps in place, the load is refused with ERR_MEMORY. Step 0 keeps fill's single
    // repetition, so the block's first record did not restart the table.
    EXPECT_EQ(fpga.loadPulsePatternList(three.data(), static_cast<uint32_t>(three.size())), ERR_MEMORY);
    EXPECT_EQ(fpga.pulsePatternStepRead(0)->stepRep, 1u);
}

TEST_F(PulsePatternTest, UploadGivesBackTheLoadedRecordsTruncated)
{
    FpgaControl& fpga = buildEngine();
    // Repetitions up to 100 * 600 = 60000 still fit 16 bits. surviving() moves each time to a
    // nanosecond count that the ns to seconds to ns truncation returns unchanged, so the upload
    // can match the input byte for byte.
    std::vector<Record> records;
    for (uint16_t i = 1; i <= 100; ++i)
        records.push_back({i, static_cast<uint16_t>(i * 600), surviving(8ull * i), surviving(1000000ull + i)});
    const std::string in = block(records);
    ASSERT_EQ(fpga.loadPulsePatternList(in.data(), static_cast<uint32_t>(in.size())), ERR_OK);
    std::string out(in.size(), '\0');
    // The upload encodes each stored step back into a record; since the output equals the input,
    // the step numbers come back as 1 to 100.
    fpga.uploadPulsePatternList(&out[0], static_cast<uint32_t>(out.size()));
    EXPECT_EQ(out, in);

    // 31 ns reads back as 30 ns.
    const std::string odd = block({{1, 1, 31, 31}});
    // A one-record block replaces the 100-step table, so the upload buffer is sized for one
    // record.
    ASSERT_EQ(fpga.loadPulsePatternList(odd.data(), static_cast<uint32_t>(odd.size())), ERR_OK);
    std::string back(bsp::kPattEntrySize, '\0');
    fpga.uploadPulsePatternList(&back[0], static_cast<uint32_t>(back.size()));
    EXPECT_EQ(back, block({{1, 1, 30, 30}}));

    // A buffer too short for every record gets the whole records that fit, nothing more.
    ASSERT_EQ(fpga.loadPulsePatternList(in.data(), static_cast<uint32_t>(in.size())), ERR_OK);
    // Room for two whole records, plus 19 bytes of 0x55 that must stay as they are.
    std::string shortBuffer = std::string(2 * bsp::kPattEntrySize, '\0') + std::string(19, '\x55');
    fpga.uploadPulsePatternList(&shortBuffer[0], static_cast<uint32_t>(shortBuffer.size()));
    EXPECT_EQ(shortBuffer.substr(0, 2 * bsp::kPattEntrySize), in.substr(0, 2 * bsp::kPattEntrySize));
    EXPECT_EQ(shortBuffer.substr(2 * bsp::kPattEntrySize), std::string(19, '\x55'));
}

TEST_F(PulsePatternTest, PulseIsOneStepOfItsWidthAndPeriod)
{
    FpgaControl& fpga = buildEngine();
    // Five pattern steps sit in the table before the pulse starts, to show that the pulse replaces
    // them.
    fill(fpga, 5);
    // The output must be on for any start; with setRfOff(true), starts fail with ERR_RF_OFF.
    fpga.setRfOff(false);
    recording(fpga).clear();
    ASSERT_EQ(fpga.setPulseFrequency(1e3), ERR_OK);
    ASSERT_EQ(fpga.setPulseWidth(100e-6), ERR_OK);
    ASSERT_EQ(fpga.setPulseClkSource(CLK_SOURCE_EXTERNAL), ERR_OK);
    EXPECT_TRUE(patternWrites(fpga).empty()) << "a stopped pulse only stores";
    // The external source only shows in bit 1 of the run register once the pulse starts.
    EXPECT_EQ(reg(fpga, fpga_reg::PATTERN_ENGINE_RUN) & 2, 0u);
    EXPECT_EQ(fpga.getPulseClkSource(), CLK_SOURCE_EXTERNAL);

    // 1 kHz is a 1 ms period. On is 100 us = 12500 clocks of 8 ns; off is the remaining 900 us =
    // 112500 clocks. The step word 0x10001000 is index 0, one repetition, flagged last.
    ASSERT_EQ(fpga.setPulseEnable(true), ERR_OK);
    EXPECT_EQ(clocks(fpga, fpga_reg::PATT_ON_LOW, fpga_reg::PATT_ON_HIGH), 12500u);
    EXPECT_EQ(clocks(fpga, fpga_reg::PATT_OFF_LOW, fpga_reg::PATT_OFF_HIGH), 112500u);
    EXPECT_EQ(valuesOf(fpga, fpga_reg::PATT_STEP_WORD), std::vector<uint32_t>{0x10001000});
    EXPECT_EQ(reg(fpga, fpga_reg::PATTERN_ENGINE_RUN), 3u) << "running, external source";
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 1u) << "the pulse replaced the pattern";

    // While it runs each change rebuilds it; a change that leaves no valid pulse changes nothing.
    recording(fpga).clear();
    // At 2 kHz the period is 500 us, so off becomes 400 us = 50000 clocks with the width
    // unchanged.
    ASSERT_EQ(fpga.setPulseFrequency(2e3), ERR_OK);
    EXPECT_EQ(clocks(fpga, fpga_reg::PATT_OFF_LOW, fpga_reg::PATT_OFF_HIGH), 50000u);
    ASSERT_EQ(fpga.setPulseClkSource(CLK_SOURCE_INTERNAL), ERR_OK);
    // The internal source clears bit 1 and leaves the engine running.
    EXPECT_EQ(reg(fpga, fpga_reg::PATTERN_ENGINE_RUN), 1u);
    recording(fpga).clear();
    EXPECT_EQ(fpga.setPulseWidth(500e-6), ERR_OUT_OF_RANGE) << "as long as the period";
    // 20 kHz is a 50 us period, shorter than the 100 us width, and 0 Hz has no period.
    EXPECT_EQ(fpga.setPulseFrequency(20e3), ERR_OUT_OF_RANGE);
    EXPECT_EQ(fpga.setPulseFrequency(0), ERR_OUT_OF_RANGE);
    EXPECT_TRUE(patternWrites(fpga).empty());
    // Refused values are not stored, so the getters still give the last accepted width and
    // frequency.
    EXPECT_EQ(fpga.getPulseWidth(), 100e-6);
    EXPECT_EQ(fpga.getPulseFrequency(), 2e3);

    // Stopped, any value is stored; the start refuses a width not shorter than the period.
    ASSERT_EQ(fpga.setPulseEnable(false), ERR_OK);
    // Stopped, the 1 ms width is stored although it exceeds the 500 us period; the check happens
    // in setPulseEnable instead.
    EXPECT_EQ(fpga.setPulseWidth(1e-3), ERR_OK);
    EXPECT_EQ(fpga.getPulseWidth(), 1e-3);
    EXPECT_EQ(fpga.setPulseEnable(true), ERR_OUT_OF_RANGE);
    ASSERT_EQ(fpga.setPulseWidth(100e-6), ERR_OK);
    ASSERT_EQ(fpga.setPulseFrequency(0), ERR_OK);
    EXPECT_EQ(fpga.setPulseEnable(true), ERR_OUT_OF_RANGE) << "frequency 0";
    EXPECT_FALSE(running(fpga));
}

TEST_F(PulsePatternTest, StartAndStopAgainstTheOtherListUsers)
{
    FpgaControl& fpga = buildEngine("KAVRI_DEBUG: 1\n");
    fpga.setRfOff(false);
    ASSERT_EQ(fpga.setPulseFrequency(1e3), ERR_OK);
    ASSERT_EQ(fpga.setPulseWidth(100e-6), ERR_OK);
    // The frequency list gets one step so it can start too. All three users share the tracker that
    // trackerOf reads.
    ASSERT_TRUE(fpga.freqListStepUpdate(list_test::step(0, 1e9, 0.0f, 1e-3, true)));

    using Start = int (FpgaControl::*)(bool);
    // The three starters share one signature, so each case names the user already running and the
    // call to make through member-function pointers.
    const Start list = &FpgaControl::setFreqListEnable;
    const Start pulse = &FpgaControl::setPulseEnable;
    const Start pattern = &FpgaControl::setPulsePatternEnable;
    // In the tracker the pulse shows as mask 0x10, the pattern as 0x8 and the frequency list as
    // 0x1. The pulse and the pattern both show as patt: 1.
    const struct {
        const char* what;
        Start running;  // started first (null: nothing runs)
        Start call;
        bool on;
        int result;
        const char* tracker;  // after the call
    } cases[] = {
        {"pulse alone", nullptr, pulse, true, ERR_OK, "mask: 0x10 list: 0 patt: 1"},
        {"pattern after the pulse's step", nullptr, pattern, true, ERR_OK, "mask: 0x8 list: 0 patt: 1"},
        {"pattern stop, stopped", nullptr, pattern, false, ERR_OK, "mask: 0x0 list: 0 patt: 0"},
        {"pulse while the pattern runs", pattern, pulse, true, ERR_LIST_RUN, "mask: 0x8 list: 0 patt: 1"},
        // Stopping what does not run changes nothing and is no conflict (a recall stops them all).
        {"pulse stop while the pattern runs", pattern, pulse, false, ERR_OK, "mask: 0x8 list: 0 patt: 1"},
        {"pattern stop while the pulse runs", pulse, pattern, false, ERR_OK, "mask: 0x10 list: 0 patt: 1"},
        {"list stop while the pulse runs", pulse, list, false, ERR_OK, "mask: 0x10 list: 0 patt: 1"},
        {"pulse stop while the list runs", list, pulse, false, ERR_OK, "mask: 0x1 list: 1 patt: 0"},
        {"pattern while the list runs", list, pattern, true, ERR_LIST_RUN, "mask: 0x1 list: 1 patt: 0"},
        {"pulse while the list runs", list, pulse, true, ERR_LIST_RUN, "mask: 0x1 list: 1 patt: 0"},
        {"list while the pulse runs", pulse, list, true, ERR_LIST_RUN, "mask: 0x10 list: 0 patt: 1"},
        {"list while the pattern runs", pattern, list, true, ERR_LIST_RUN, "mask: 0x8 list: 0 patt: 1"},
        {"pulse again", pulse, pulse, true, ERR_OK, "mask: 0x10 list: 0 patt: 1"},
        {"pulse stop", pulse, pulse, false, ERR_OK, "mask: 0x0 list: 0 patt: 0"},
    };
    // Each case starts its running user, makes the call, checks the tracker, then stops all three.
    // Only the pattern table carries over between cases: the second case plays the step that the
    // first case's pulse left in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.running) {
            ASSERT_EQ((fpga.*c.running)(true), ERR_OK);
        }
        // A start while another user runs gives ERR_LIST_RUN, and the tracker stays as the running
        // user set it.
        EXPECT_EQ((fpga.*c.call)(c.on), c.result);
        EXPECT_EQ(trackerOf(fpga), c.tracker);
        for (Start stop : {list, pulse, pattern}) (fpga.*stop)(false);
        ASSERT_EQ(trackerOf(fpga), "mask: 0x0 list: 0 patt: 0");
    }
    // Starting a running pulse and stopping a stopped pattern are logged rather than refused.
    EXPECT_NE(logText().find("PULSe: already ON"), std::string::npos);
    EXPECT_NE(logText().find("PATT: already OFF"), std::string::npos);

    // The output off: refused before anything else is looked at, and it stops both.
    ASSERT_EQ(fpga.setPulseEnable(true), ERR_OK);
    // Turning the output off stops the running pulse and clears the engine's run bit.
    fpga.setRfOff(true);
    EXPECT_FALSE(fpga.getPulseEnable());
    EXPECT_FALSE(running(fpga));
    EXPECT_EQ(fpga.setPulseEnable(true), ERR_RF_OFF);
    EXPECT_EQ(fpga.setPulsePatternEnable(true), ERR_RF_OFF);
    fpga.setRfOff(false);

    // The engine bit and the flag disagree: neither way is taken.
    ASSERT_EQ(fpga.setPulsePatternEnable(true), ERR_OK);
    // Clearing the run bit directly leaves the cached enable flag set, so the register and the
    // flag now disagree.
    ASSERT_EQ(fpga.regDevice()->clearBit(fpga_reg::PATTERN_ENGINE_RUN, 0), DAL_OK);
    EXPECT_EQ(fpga.setPulsePatternEnable(true), ERR_ERROR);
    EXPECT_EQ(fpga.setPulsePatternEnable(false), ERR_ERROR);
    EXPECT_TRUE(fpga.getPulsePatternEnable()) << "the cached flag, whatever the register says";
    // pattScanlistDisable(false) clears the cached flag.
    fpga.pattScanlistDisable(false);
    EXPECT_FALSE(fpga.getPulsePatternEnable());

    // An empty pattern does not start.
    fpga.pulsePatternDeleteAll();
    // After delete-all the pattern has no step to play, so it does not start.
    EXPECT_EQ(fpga.setPulsePatternEnable(true), ERR_ERROR);
}

TEST_F(PulsePatternTest, AFullPatternNeverPlaysForThePulse)
{
    FpgaControl& fpga = buildEngine();
    fpga.setRfOff(false);
    ASSERT_EQ(fpga.setPulseFrequency(1e3), ERR_OK);
    ASSERT_EQ(fpga.setPulseWidth(100e-6), ERR_OK);
    fill(fpga, PATT_LIST_MAX_STEPS);
    recording(fpga).clear();
    // The pulse has to replace the table with its own step at index 0, and a full table refuses
    // that update. The start therefore fails with ERR_ERROR and nothing is written.
    EXPECT_EQ(fpga.setPulseEnable(true), ERR_ERROR);
    EXPECT_FALSE(running(fpga));
    EXPECT_FALSE(fpga.getPulseEnable());
    EXPECT_TRUE(patternWrites(fpga).empty());
    EXPECT_EQ(fpga.getPulsePatternListCounter(), PATT_LIST_MAX_STEPS);

    // A pulse that runs while the pattern fills up keeps its settings when it cannot be rebuilt.
    fpga.pulsePatternDeleteAll();
    ASSERT_TRUE(fpga.pulsePatternStepUpdate(patt(0, 1e-6, 1e-6, 1, true)));
    ASSERT_EQ(fpga.setPulseEnable(true), ERR_OK);
    // The pulse is running with one step in the table, so fill's index 0 is still accepted and the
    // table ends up full.
    fill(fpga, PATT_LIST_MAX_STEPS);
    // Rebuilding the pulse needs the full table to take a new step 0, which it refuses. The result
    // is ERR_MEMORY, and the 1 kHz pulse stays stored and running.
    EXPECT_EQ(fpga.setPulseFrequency(2e3), ERR_MEMORY);
    EXPECT_EQ(fpga.getPulseFrequency(), 1e3);
    EXPECT_TRUE(fpga.getPulseEnable());
}

TEST_F(PulsePatternTest, DeleteAllEmptiesTheTableAndLeavesARunningPulse)
{
    FpgaControl& fpga = buildEngine();
    fpga.setRfOff(false);
    ASSERT_EQ(fpga.setPulseFrequency(1e3), ERR_OK);
    ASSERT_EQ(fpga.setPulseWidth(100e-6), ERR_OK);
    ASSERT_EQ(fpga.setPulseEnable(true), ERR_OK);
    recording(fpga).clear();
    // Delete-all empties only the table; the pulse's step already in the engine registers keeps
    // playing.
    fpga.pulsePatternDeleteAll();
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 0u);
    EXPECT_TRUE(fpga.getPulseEnable());
    EXPECT_TRUE(running(fpga));
    EXPECT_TRUE(patternWrites(fpga).empty()) << "the engine keeps its step";

    // Board reset stops and empties everything.
    fill(fpga, 3);
    // boardReset clears the table, the pulse's enable and the run bit together.
    fpga.boardReset();
    EXPECT_EQ(fpga.getPulsePatternListCounter(), 0u);
    EXPECT_FALSE(fpga.getPulseEnable());
    EXPECT_FALSE(running(fpga));
}

TEST_F(PulsePatternTest, AWriterOnAnotherThreadWaitsForTheLock)
{
    FpgaControl& fpga = buildEngine();
    // Three steps with no last flag: the table holds them, but no register has been written.
    fill(fpga, 3, false);
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    // Holding powerLock on this thread is what should block pulsePatternWrite on the other thread.
    std::unique_lock<bsp::OwnerLock> held(fpga.powerLock());
    std::thread watch([&] {
        started = true;
        fpga.pulsePatternWrite();
        done = true;
    });
    while (!started) std::this_thread::yield();
    // Once the writer thread has begun, it gets 100 chances to run while the lock is still held.
    for (int i = 0; i < 100 && !done; ++i) std::this_thread::yield();
    EXPECT_FALSE(done) << "the writer went on while the lock was held";
    // Once released, the writer must write all 3 steps, six registers each.
    held.unlock();
    watch.join();
    EXPECT_EQ(patternWrites(fpga).size(), 3u * 6) << "it wrote once the lock was free, instead of skipping";
}

}  // namespace
