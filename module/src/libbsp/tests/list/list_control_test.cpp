// The frequency list engine on the simulated board with the recording register back end:
// the step registers of a table write in batches and one by one, the amplifier word, the
// update, append and delete rules, block loads and uploads, and starting and stopping.
#include "simulated_board.h"

#include "list/list_entry.h"
#include "list/list_registers.h"
#include "list_steps.h"
#include "output/power_registers.h"

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace bsp_test;
using list_test::step;

namespace {

// Address read back raw after a list start; the test expects bits 9 and 10 of its value both set.
constexpr uint32_t kRfExpanderView = 0x11000 + 0x800 + 4 * 0x20;

// Packs steps into the byte block that loadFreqList takes. Each step becomes one record of
// kListEntrySize bytes at offset i times that size, so record order follows vector order and an
// empty vector gives an empty string.
std::string block(const std::vector<stStepUpdate_t>& steps)
{
    std::string bytes(steps.size() * bsp::kListEntrySize, '\0');
    for (size_t i = 0; i < steps.size(); ++i)
        bsp::encodeListEntry(bsp::listEntryOfStep(steps[i]),
                             reinterpret_cast<uint8_t*>(&bytes[i * bsp::kListEntrySize]));
    return bytes;
}

// Drives the frequency list engine of a simulated board through FpgaControl while a recording
// register back end keeps every write, then checks those writes and the engine's stored table.
// Each test builds a board with buildList, optionally with run-time settings. It then feeds steps
// either one at a time through fill and freqListStepUpdate, or as packed records made by block and
// handed to loadFreqList. The table is written out only when a step flagged last arrives, so tests
// clear the recording between phases and compare batch sizes, pauses and per-register values.
class ListControlTest : public FpgaFixture {
protected:
    // An empty runTime keeps the default settings. Passing "LIST_BURST: 0\n" switches the engine
    // to single register writes, as the legacy test shows by finding no batches.
    FpgaControl& buildList(const std::string& runTime = "") { return buildRecordedEngine(runTime); }
    // Steps 0..count-1 from 1 GHz up in 1 MHz steps; the final one flagged last when asked.
    static void fill(FpgaControl& fpga, uint32_t count, bool lastFlag = true)
    {
        // ASSERT_TRUE here returns only from fill, not from the calling test, and the streamed
        // index names the refused step. Because an update at index 0 on a non-empty table starts
        // it anew, fill also replaces whatever table was there.
        for (uint32_t i = 0; i < count; ++i)
            ASSERT_TRUE(fpga.freqListStepUpdate(step(i, 1e9 + i * 1e6, 0.0f, 1e-3, lastFlag && i + 1 == count))) << i;
    }
    // The list registers written, batch records and single writes alike.
    static std::vector<std::pair<uint32_t, uint32_t>> listWrites(FpgaControl& fpga)
    {
        return writesBetween(fpga, fpga_reg::LIST_STEP_WORD, fpga_reg::LIST_AMPLIFIERS);
    }
    // A power at which the calibration picks page 3 (or another page) at a frequency.
    static float powerOnPage(FpgaControl& fpga, double mhz, bool page3)
    {
        // Walks down from 20 dBm to -90 dBm in 0.5 dB steps and returns the first level whose
        // calibration lookup succeeds and lands on the asked side of page 3. When none does, the
        // test is marked failed and 0 dBm comes back.
        for (float dBm = 20.0f; dBm >= -90.0f; dBm -= 0.5f) {
            PowerCfgIn_t in;
            in.band = FpgaControl::getFreqBand(mhz);
            in.freqMHz = mhz;
            in.powerReq = dBm;
            PowerCfgOut_t out;
            if (fpga.readPowerCfg(in, out) && (out.pwPage == PowerPath_Page_3) == page3) return dBm;
        }
        ADD_FAILURE() << "no power on the page asked for at " << mhz << " MHz";
        return 0.0f;
    }
};

TEST_F(ListControlTest, BurstWritesBatchesOf32StepsWithOnePauseBetween)
{
    FpgaControl& fpga = buildList();
    // 33 steps of 14 registers each give one full batch of 32 steps (448 records) and one batch
    // for the lone remaining step (14 records). A single 1 ms pause separates them, and the whole
    // push makes one amplifier write.
    fill(fpga, 33);
    // 448 records = 3585 bytes, then 14 records = 113 bytes.
    EXPECT_EQ(batchSizes(fpga), (std::vector<uint32_t>{32 * 14, 14}));
    EXPECT_EQ(pauses, std::vector<std::chrono::microseconds>{std::chrono::microseconds(1000)});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_AMPLIFIERS).size(), 1u);

    // With the recording and pauses cleared, 4096 steps split into exactly 128 full batches of 32,
    // and each of the 127 gaps between them gets a pause.
    recording(fpga).clear();
    pauses.clear();
    fill(fpga, 4096);
    const std::vector<uint32_t> sizes = batchSizes(fpga);
    EXPECT_EQ(sizes.size(), 128u);
    EXPECT_EQ(sizes, std::vector<uint32_t>(128, 32 * 14));
    EXPECT_EQ(pauses.size(), 127u);
}

TEST_F(ListControlTest, BurstAndLegacyWriteTheSameRegisters)
{
    FpgaControl& burst = buildList();
    fill(burst, 40);
    const auto burstWrites = listWrites(burst);
    FpgaControl& legacy = buildList("LIST_BURST: 0\n");
    fill(legacy, 40);
    EXPECT_TRUE(batchSizes(legacy).empty());
    EXPECT_TRUE(pauses.empty());
    // 40 steps times 14 step registers, plus the one amplifier write closing the push. The legacy
    // run must match this address for address and value for value.
    ASSERT_EQ(burstWrites.size(), 40u * 14 + 1);
    EXPECT_EQ(listWrites(legacy), burstWrites);
}

TEST_F(ListControlTest, StepRegistersInTheirOrder)
{
    FpgaControl& fpga = buildList();
    // A dwell of 1.000001 s with advanced set and the last flag on, so a single step writes every
    // step register and then the amplifier word.
    stStepUpdate_t s = step(0, 2.5e9, 0.0f, 1.000001, true);
    s.advanced = true;
    ASSERT_TRUE(fpga.freqListStepUpdate(s));
    const auto writes = listWrites(fpga);
    // 14 step registers in the fixed order below, then the amplifier write as the fifteenth.
    ASSERT_EQ(writes.size(), 15u);
    const uint32_t order[] = {0x5000, 0x5014, 0x501C, 0x502C, 0x5018, 0x5004, 0x5008,
                              0x500C, 0x5020, 0x5024, 0x5010, 0x5028, 0x504C, 0x503C};
    for (size_t i = 0; i < 14; ++i) EXPECT_EQ(writes[i].first, order[i]) << i;
    EXPECT_EQ(writes[0].second, 0x4000u | 0x2000u | 0x1000u);
    // The expected words come from the same frequency plan the engine uses for 2500 MHz, so the
    // test checks where each value lands rather than the plan's arithmetic.
    const stFreqParam_t plan = fpga.getFrequencyParam(2500);
    EXPECT_EQ(writes[1].second, plan.cwFreqReg);
    EXPECT_EQ(writes[3].second, static_cast<uint32_t>(TopLvlBand_MF) | (plan.ddsClk << 2));
    EXPECT_EQ(writes[5].second, plan.ftw);
    EXPECT_EQ(writes[10].second, 0xFFFFu);
    EXPECT_EQ(writes[11].second, 125000124u);  // 1.000001 s in 8 ns ticks, truncated
    EXPECT_EQ(writes[12].second, 0u);
    EXPECT_EQ(writes[13].second, 1u);
    // Only the address of the final write is pinned here; its value is the amplifier word, which
    // the next test covers.
    EXPECT_EQ(writes[14], std::make_pair(fpga_reg::LIST_AMPLIFIERS, writes[14].second));

    recording(fpga).clear();
    ASSERT_TRUE(fpga.freqListStepUpdate(step(0, 2.5e9, 0.0f, 100.0, true)));
    // 100 s is 12,500,000,000 ticks of 8 ns, more than 32 bits can hold. The low register takes
    // that value cut to 32 bits, and the high one takes 12,500,000,000 / 2^32 = 2.91, so 2.
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_DWELL_LOW), std::vector<uint32_t>{static_cast<uint32_t>(12500000000ull)});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_DWELL_HIGH), std::vector<uint32_t>{2});
}

TEST_F(ListControlTest, AmplifierWordCollectsTheBandsOnPage3)
{
    FpgaControl& fpga = buildList();
    // The three powers are found by searching the calibration rather than being hard-coded.
    const float mfPage3 = powerOnPage(fpga, 1000, true);
    const float lfPage3 = powerOnPage(fpga, 100, true);
    const float mfOther = powerOnPage(fpga, 1000, false);
    const struct {
        const char* what;
        std::vector<stStepUpdate_t> steps;
        uint32_t word;
    } cases[] = {
        {"MF on page 3", {step(0, 1e9, mfPage3), step(1, 1.5e9, mfPage3, 1e-3, true)}, 0x1448},
        {"page 3 only in LF", {step(0, 100e6, lfPage3), step(1, 1e9, mfOther, 1e-3, true)}, 0x48},
        {"no page 3", {step(0, 1e9, mfOther, 1e-3, true)}, 0x48},
    };
    // Each case is a complete push ending in a last step, so exactly one amplifier word is written
    // per case; which word depends on the bands that had a step on page 3.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recording(fpga).clear();
        for (const stStepUpdate_t& s : c.steps) ASSERT_TRUE(fpga.freqListStepUpdate(s));
        EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_AMPLIFIERS), std::vector<uint32_t>{c.word});
    }

    // Too hot (the temperature watch set over-temperature): no amplifier on.
    FpgaControl& hot = buildWatched(BoardFiles().options("40G,LP").recorded(), "TEMP_WD_DIFF: 100\n");
    ASSERT_TRUE(watchPeriodAt(hot, 65.0f));
    ASSERT_TRUE(hot.getOverHeating());
    const float hotPage3 = powerOnPage(hot, 1000, true);
    recording(hot).clear();
    ASSERT_TRUE(hot.freqListStepUpdate(step(0, 1e9, hotPage3)));
    ASSERT_TRUE(hot.freqListStepUpdate(step(1, 25e9, 0.0f, 1e-3, true)));
    EXPECT_EQ(valuesOf(hot, fpga_reg::LIST_AMPLIFIERS), std::vector<uint32_t>{0});
    const std::vector<uint32_t> paths = valuesOf(hot, fpga_reg::LIST_RF_PATH);
    ASSERT_EQ(paths.size(), 2u);
    for (uint32_t path : paths) EXPECT_EQ(path & fpga_reg::RF_PATH_AMPLIFIERS, 0u) << std::hex << path;
}

TEST_F(ListControlTest, UpdateAppendsReplacesOrStartsAnew)
{
    FpgaControl& fpga = buildList();
    fill(fpga, 3, false);
    EXPECT_EQ(fpga.getFreqListCounter(), 3u);
    EXPECT_TRUE(recording(fpga).writes().empty()) << "nothing flagged last: nothing written";
    EXPECT_FALSE(fpga.freqListStepUpdate(step(5, 2e9))) << "beyond the count";
    // Index 1 lies inside the table, so its entry is replaced and the count stays at 3.
    EXPECT_TRUE(fpga.freqListStepUpdate(step(1, 3e9)));
    EXPECT_EQ(fpga.getFreqListCounter(), 3u);
    ASSERT_NE(fpga.freqListRead(1), nullptr);
    EXPECT_EQ(fpga.freqListRead(1)->freqHz, 3e9);
    // Index 0 on a non-empty table starts a new one: the count drops to 1, and the old entries
    // beyond it can no longer be read.
    EXPECT_TRUE(fpga.freqListStepUpdate(step(0, 4e9)));
    EXPECT_EQ(fpga.getFreqListCounter(), 1u);
    EXPECT_EQ(fpga.freqListRead(1), nullptr);

    // A full table refuses every update, the one that would start anew too.
    fill(fpga, FREQ_LIST_MAX_STEPS, false);
    EXPECT_EQ(fpga.getFreqListCounter(), FREQ_LIST_MAX_STEPS);
    // On a full table, index 0 would normally start anew and 4095 would replace the last entry,
    // yet both are refused and the first entry keeps its 1 GHz.
    EXPECT_FALSE(fpga.freqListStepUpdate(step(0, 2e9)));
    EXPECT_FALSE(fpga.freqListStepUpdate(step(4095, 2e9)));
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1e9);
}

TEST_F(ListControlTest, DeleteClosesTheGapWithinTheTable)
{
    FpgaControl& fpga = buildList("LIST_BURST: 0\n");
    // A full table whose final step is not flagged last: the gap closes without reading past it.
    fill(fpga, FREQ_LIST_MAX_STEPS, false);
    // Deleting index 0 shifts every later entry down one place and renumbers it. The entry that
    // held 1e9 + 4095e6 Hz at index 4095 now reads as index 4094, and index 0 holds the former
    // second step.
    ASSERT_TRUE(fpga.freqListStepDelete(0));
    EXPECT_EQ(fpga.getFreqListCounter(), FREQ_LIST_MAX_STEPS - 1);
    ASSERT_NE(fpga.freqListRead(4094), nullptr);
    EXPECT_EQ(fpga.freqListRead(4094)->freqHz, 1e9 + 4095 * 1e6);
    EXPECT_EQ(fpga.freqListRead(4094)->step, 4094u);
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1e9 + 1e6);
    // The freed entry is empty: appending it again gives exactly what was stored.
    ASSERT_TRUE(fpga.freqListStepUpdate(step(4095, 7e9)));
    EXPECT_EQ(fpga.freqListRead(4095)->freqHz, 7e9);

    fpga.freqListDeleteAll();
    fill(fpga, 3);
    // Index 3 equals the count, so there is nothing to delete.
    EXPECT_FALSE(fpga.freqListStepDelete(3));
    ASSERT_TRUE(fpga.freqListStepDelete(2));  // the last: the one before becomes last
    EXPECT_EQ(fpga.getFreqListCounter(), 2u);
    EXPECT_TRUE(fpga.freqListRead(1)->lastStep);
    // Removing the first of the two remaining steps moves the second to index 0, with its step
    // number rewritten.
    ASSERT_TRUE(fpga.freqListStepDelete(0));
    EXPECT_EQ(fpga.getFreqListCounter(), 1u);
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1e9 + 1e6);
    EXPECT_EQ(fpga.freqListRead(0)->step, 0u);

    recording(fpga).clear();
    // Deleting the only step leaves an empty table; the push that follows writes no list register
    // and logs its abort.
    ASSERT_TRUE(fpga.freqListStepDelete(0));
    EXPECT_EQ(fpga.getFreqListCounter(), 0u);
    EXPECT_TRUE(listWrites(fpga).empty());
    EXPECT_NE(logText().find("pushed an empty frequency list. aborting."), std::string::npos);
}

TEST_F(ListControlTest, AFailedStepIsSkippedAndAFailedLastStepReplacedByTheOneBefore)
{
    FpgaControl& fpga = buildList();
    // 40 kHz lies in no band.
    ASSERT_TRUE(fpga.freqListStepUpdate(step(0, 1e9)));
    ASSERT_TRUE(fpga.freqListStepUpdate(step(1, 40e3)));
    ASSERT_TRUE(fpga.freqListStepUpdate(step(2, 2e9, 0.0f, 2e-3, true)));
    // The step that cannot be planned is left out, so only the two good steps are written, 28
    // records in one batch.
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{2 * 14});
    const std::vector<uint32_t> words = valuesOf(fpga, fpga_reg::LIST_STEP_WORD);
    EXPECT_EQ(words, (std::vector<uint32_t>{0x4000, 0x6002}));

    fpga.freqListDeleteAll();
    recording(fpga).clear();
    ASSERT_TRUE(fpga.freqListStepUpdate(step(0, 1e9)));
    ASSERT_TRUE(fpga.freqListStepUpdate(step(1, 2e9, 0.0f, 2e-3)));
    // Here the last step is the failing one. Three steps are still written (42 records): the third
    // repeats the CW word of the step before and takes its 2 ms dwell, 2e-3 s / 8 ns = 250000
    // ticks, and stored index 1 becomes the last step.
    ASSERT_TRUE(fpga.freqListStepUpdate(step(2, 40e3, 0.0f, 1e-3, true)));
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{3 * 14});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_STEP_WORD), (std::vector<uint32_t>{0x4000, 0x4001, 0x6002}));
    const std::vector<uint32_t> cw = valuesOf(fpga, fpga_reg::LIST_CW_WORD);
    ASSERT_EQ(cw.size(), 3u);
    EXPECT_EQ(cw[2], cw[1]) << "index 2 plays the step before it";
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_DWELL_LOW)[2], 250000u);
    EXPECT_TRUE(fpga.freqListRead(1)->lastStep);
}

TEST_F(ListControlTest, BlockLoadStoresInOrderAndStopsAtARefusedRecord)
{
    FpgaControl& fpga = buildList();
    std::string bytes = block({step(0, 1e9), step(1, 2e9), step(5, 3e9), step(2, 4e9, 0.0f, 1e-3, true)});
    bytes[2 * bsp::kListEntrySize] = 0;  // the third record's step number becomes 0
    bytes[2 * bsp::kListEntrySize + 1] = 0;
    // The 7 extra bytes of length form no whole record, so 4 records are counted. The third, with
    // step number 0, is skipped, and the fourth, index 2, is stored, which gives 3 of 4.
    EXPECT_EQ(fpga.loadFreqList(bytes.data(), static_cast<uint32_t>(bytes.size() + 7)), ERR_OK);
    EXPECT_EQ(fpga.getFreqListCounter(), 3u);
    EXPECT_NE(logText().find("only 3 steps added out of 4"), std::string::npos);

    const struct {
        const char* what;
        stStepUpdate_t third;
        int result;
    } refusals[] = {
        {"frequency above the options", step(2, 40e9 + 1), ERR_OUT_OF_RANGE},
        {"frequency below them", step(2, 49999), ERR_OUT_OF_RANGE},
        {"power above them", step(2, 3e9, 20.01f), ERR_INPUT},
        {"power below them", step(2, 3e9, -90.01f), ERR_INPUT},
    };
    // A record outside the frequency range of 50 kHz to 40 GHz, or the power range of -90 to 20
    // dBm, fails the load with the matching error. The first two records are still stored,
    // replacing the earlier table, and the count stays at 2.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        const std::string refused = block({step(0, 5e9), step(1, 6e9), c.third, step(3, 7e9, 0, 1e-3, true)});
        EXPECT_EQ(fpga.loadFreqList(refused.data(), static_cast<uint32_t>(refused.size())), c.result);
        EXPECT_EQ(fpga.getFreqListCounter(), 2u);
        EXPECT_EQ(fpga.freqListRead(1)->freqHz, 6e9);
    }

    // With the table full, even a load that would start a new table is refused with ERR_MEMORY,
    // and the old entries stay.
    fill(fpga, FREQ_LIST_MAX_STEPS, false);
    const std::string fresh = block({step(0, 5e9, 0.0f, 1e-3, true)});
    EXPECT_EQ(fpga.loadFreqList(fresh.data(), static_cast<uint32_t>(fresh.size())), ERR_MEMORY);
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1e9);
}

TEST_F(ListControlTest, UploadGivesBackTheLoadedRecords)
{
    FpgaControl& fpga = buildList();
    std::vector<stStepUpdate_t> steps;
    // 100 steps rising from 50 kHz by 12345678 Hz, with powers from -90 to 9 dBm and dwells from 1
    // to 100 us; the upload must reproduce the loaded bytes exactly.
    for (uint32_t i = 0; i < 100; ++i) steps.push_back(step(i, 50e3 + i * 12345678.0, -90.0f + i, 1e-6 * (i + 1)));
    steps.back().lastStep = true;
    steps[7].advanced = true;
    const std::string in = block(steps);
    ASSERT_EQ(fpga.loadFreqList(in.data(), static_cast<uint32_t>(in.size())), ERR_OK);
    std::string out(in.size(), '\0');
    fpga.uploadFreqList(&out[0], static_cast<uint32_t>(out.size()));
    EXPECT_EQ(out, in);

    // A buffer too short for every record gets the whole records that fit, nothing more.
    std::string shortBuffer = std::string(2 * bsp::kListEntrySize, '\0') + std::string(15, '\x55');
    fpga.uploadFreqList(&shortBuffer[0], static_cast<uint32_t>(shortBuffer.size()));
    EXPECT_EQ(shortBuffer.substr(0, 2 * bsp::kListEntrySize), in.substr(0, 2 * bsp::kListEntrySize));
    EXPECT_EQ(shortBuffer.substr(2 * bsp::kListEntrySize), std::string(15, '\x55'));
}

TEST_F(ListControlTest, StartAndStop)
{
    FpgaControl& fpga = buildList("KAVRI_DEBUG: 1\n");
    char info[64];
    // tracker returns the text debugListInfo writes into info, the summary compared after each
    // start and stop.
    const auto tracker = [&] {
        fpga.debugListInfo(info, sizeof info);
        return std::string(info);
    };
    fpga.setRfOff(true);
    fill(fpga, 3);
    // The table is valid but the output is off, so the start is refused with ERR_RF_OFF. Once the
    // output is back on, an empty table is refused with ERR_ERROR instead.
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_RF_OFF);
    fpga.setRfOff(false);
    fpga.freqListDeleteAll();
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_ERROR) << "empty table";

    fill(fpga, 3);
    fpga.setFreqListDirection(true);
    fpga.setFreqListReverse(true);
    // The start step is one-based: 3 is written to the start register as 2, while the getter still
    // reads 3.
    fpga.setListInitialStep(3);
    recording(fpga).clear();
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    EXPECT_TRUE(fpga.getFreqListEnable());
    EXPECT_EQ(tracker(), "mask: 0x1 list: 1 patt: 0");
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_START_STEP), std::vector<uint32_t>{2});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_REVERSE), std::vector<uint32_t>{1});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_DIRECTION), std::vector<uint32_t>{1});
    EXPECT_EQ(reg(fpga, kRfExpanderView) >> 8 & 0x06, 0x06u) << "every band line on";
    EXPECT_TRUE(valuesOf(fpga, fpga_reg::LIST_STEP_WORD).empty()) << "starting writes no step";
    EXPECT_EQ(fpga.getListInitialStep(), 3u);

    // A second start while running returns ERR_OK and only logs.
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    EXPECT_NE(logText().find("LIST: already ON"), std::string::npos);

    // The engine stopped behind the flag's back: neither way is taken.
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::LIST_ENGINE_RUN, 0), DAL_OK);
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_ERROR);
    EXPECT_EQ(fpga.setFreqListEnable(false), ERR_ERROR);
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::LIST_ENGINE_RUN, 1), DAL_OK);

    EXPECT_EQ(fpga.setFreqListEnable(false), ERR_OK);
    EXPECT_FALSE(fpga.getFreqListEnable());
    EXPECT_EQ(reg(fpga, fpga_reg::LIST_ENGINE_RUN) & 1, 0u);
    EXPECT_EQ(tracker(), "mask: 0x0 list: 0 patt: 0");

    // Switching the output off stops every user of the engine.
    ASSERT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    // Turning the output off clears the list flag and the mask without any call to
    // setFreqListEnable.
    fpga.setRfOff(true);
    EXPECT_FALSE(fpga.getFreqListEnable());
    EXPECT_EQ(tracker(), "mask: 0x0 list: 0 patt: 0");

    // Deleting every step also resets direction and reverse, which were set true above.
    fpga.freqListDeleteAll();
    EXPECT_EQ(fpga.getFreqListCounter(), 0u);
    EXPECT_FALSE(fpga.getFreqListDirection());
    EXPECT_FALSE(fpga.getFreqListReverse());
}

TEST_F(ListControlTest, StartStepStaysWithinTheTable)
{
    FpgaControl& fpga = buildList();
    fill(fpga, 4);
    EXPECT_FALSE(fpga.setListInitialStep(4));
    fpga.setRfOff(false);
    ASSERT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    EXPECT_EQ(fpga.getListInitialStep(), 4u);
    fpga.setListInitialStep(0);
    fpga.setListInitialStep(5);
    EXPECT_EQ(fpga.getListInitialStep(), 4u) << "0 and numbers beyond the table change nothing";
    ASSERT_EQ(fpga.setFreqListEnable(false), ERR_OK);

    // A shorter table pulls the start step onto its last step.
    const std::string shorter = block({step(0, 1e9), step(1, 2e9, 0.0f, 1e-3, true)});
    ASSERT_EQ(fpga.loadFreqList(shorter.data(), static_cast<uint32_t>(shorter.size())), ERR_OK);
    ASSERT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    // Loading the two-step table left the start step at 4; starting pulls it down to 2.
    EXPECT_EQ(fpga.getListInitialStep(), 2u);

    recording(fpga).clear();
    // One single-step execution writes 1 once to the single-step register.
    fpga.freqListSingleStepExec();
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_SINGLE_STEP), std::vector<uint32_t>{1});
}

}  // namespace
