// The frequency and power sweeps on the simulated board with the recording register back end:
// the tables they build in the list engine, their rebuilds while running (and only then),
// the direction, and starting and stopping beside the list.
#include "simulated_board.h"

#include "list/list_registers.h"
#include "output/dds_registers.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace bsp_test;

namespace {

struct Step {
    double hz;
    float dBm;
    bool last;
};

// Steps compare exactly, with no tolerance, so each expected table must reproduce the sum the code
// computes bit for bit. For example, 1e9 + 3 * 1e8 must equal the frequency the sweep stored for
// step 3.
bool operator==(const Step& a, const Step& b)
{
    return a.hz == b.hz && a.dBm == b.dBm && a.last == b.last;
}

// Lets gtest print both tables step by step when an EXPECT_EQ on std::vector<Step> fails.
std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << "{" << s.hz << " Hz, " << s.dBm << " dBm" << (s.last ? ", last" : "") << "}";
}

class SweepControlTest : public FpgaFixture {
protected:
    // Builds a calibrated board with recorded register writes and temperature compensation off.
    // The sleeper is a no-op, so waits take no time. RF is switched on because a sweep refuses to
    // start while RF is off. The recording is cleared so each test sees only the writes it causes.
    FpgaControl& buildBoard()
    {
        FpgaControl& fpga = build(BoardFiles().calibrated().options("40G,LP").recorded().runTime("TEMP_COMP: 0\n"));
        fpga.setSleeper([](std::chrono::microseconds) {});
        fpga.setRfOff(false);
        recording(fpga).clear();
        return fpga;
    }
    // Sets the four frequency-sweep parameters in turn. On a stopped sweep each setter only stores
    // its value; on a running one each setter rebuilds the table.
    static void frequencySweep(FpgaControl& fpga, double startHz, double stopHz, uint32_t steps, double dwell = 1e-3)
    {
        fpga.setSweepFreqStart(startHz);
        fpga.setSweepFreqStop(stopHz);
        fpga.setSweepFreqStepsNumber(steps);
        fpga.setSweepFreqDwellTime(dwell);
    }
    static void powerSweep(FpgaControl& fpga, float startDbm, float stopDbm, uint32_t steps, double dwell = 1e-3)
    {
        fpga.setSweepPowerStart(startDbm);
        fpga.setSweepPowerStop(stopDbm);
        fpga.setSweepPowerStepsNumber(steps);
        fpga.setSweepPowerDwellTime(dwell);
    }
    // Reads the list engine's table back, from step 0 up to getFreqListCounter().
    static std::vector<Step> table(FpgaControl& fpga)
    {
        std::vector<Step> steps;
        for (uint32_t i = 0; i < fpga.getFreqListCounter(); ++i) {
            const stStepUpdate_t* s = fpga.freqListRead(i);
            steps.push_back(Step{s->freqHz, s->power, s->lastStep});
        }
        return steps;
    }
    // Records of each batch write, in order.
    static std::vector<uint32_t> batchSizes(FpgaControl& fpga)
    {
        std::vector<uint32_t> sizes;
        for (const RecordedWrite& w : recording(fpga).writes()) {
            if (!w.batch) continue;
            if (sizes.size() < w.batch) sizes.resize(w.batch);
            ++sizes[w.batch - 1];
        }
        std::vector<uint32_t> used;
        for (uint32_t n : sizes)
            if (n) used.push_back(n);
        return used;
    }
    // Takes only unbatched writes, so table rows in a burst to the same address are not counted.
    static std::vector<uint32_t> valuesOf(FpgaControl& fpga, uint32_t address)
    {
        std::vector<uint32_t> values;
        for (const RecordedWrite& w : recording(fpga).writes())
            if (w.address == address && !w.batch) values.push_back(w.value);
        return values;
    }
    // The engine counts as running when bit 0 of the recorded LIST_ENGINE_RUN register is set.
    static bool engineRuns(FpgaControl& fpga) { return reg(fpga, fpga_reg::LIST_ENGINE_RUN) & 1; }
};

// Eleven steps from 1 GHz to 2 GHz give a 1e8 Hz step size. Only i == 10 carries the last flag,
// and each step takes the CW level of -5 dBm. The recording is cleared after set-up, so the single
// batch of 11 * WRITES_PER_STEP writes comes from the enable alone.
TEST_F(SweepControlTest, FrequencyTableOfElevenStepsIsWrittenInOneBatch)
{
    FpgaControl& fpga = buildBoard();
    ASSERT_TRUE(fpga.setPower(-5.0f));
    frequencySweep(fpga, 1e9, 2e9, 11, 2e-3);
    fpga.setSweepFreqDirection(true);
    recording(fpga).clear();
    ASSERT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);

    std::vector<Step> expected;
    for (int i = 0; i <= 10; ++i) expected.push_back(Step{1e9 + i * 1e8, -5.0f, i == 10});
    EXPECT_EQ(table(fpga), expected);
    EXPECT_EQ(fpga.freqListRead(3)->stepDwellTime, 2e-3);
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{11 * list_burst::WRITES_PER_STEP});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_START_STEP), std::vector<uint32_t>{0});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_REVERSE), std::vector<uint32_t>{0});
    EXPECT_EQ(valuesOf(fpga, fpga_reg::LIST_DIRECTION), std::vector<uint32_t>{1});
    EXPECT_TRUE(engineRuns(fpga));
    EXPECT_TRUE(fpga.getSweepFreqEnable());
    EXPECT_EQ(fpga.getListInitialStep(), 1u);
}

// Zero and one requested steps both give a two-step table from start to stop. Three falling steps
// from 2e9 to 1e9 go down by 0.5e9 each.
TEST_F(SweepControlTest, TablesOfTheStepCountsAndDirections)
{
    FpgaControl& fpga = buildBoard();
    ASSERT_TRUE(fpga.setPower(0.0f));
    const struct {
        const char* what;
        double start;
        double stop;
        uint32_t steps;
        std::vector<Step> table;
    } cases[] = {
        {"0 steps", 1e9, 2e9, 0, {{1e9, 0.0f, false}, {2e9, 0.0f, true}}},
        {"1 step", 1e9, 2e9, 1, {{1e9, 0.0f, false}, {2e9, 0.0f, true}}},
        {"falling", 2e9, 1e9, 3, {{2e9, 0.0f, false}, {1.5e9, 0.0f, false}, {1e9, 0.0f, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frequencySweep(fpga, c.start, c.stop, c.steps);
        ASSERT_TRUE(fpga.sendSweepFreqList());
        EXPECT_EQ(table(fpga), c.table);
    }
    // Each frequency is the start plus i additions of the step size.
    frequencySweep(fpga, 1e9, 1.7e9, 4);
    ASSERT_TRUE(fpga.sendSweepFreqList());
    // Four steps span three intervals of 0.7e9 / 3 each. The expected value repeats the addition
    // three times, so the table must be built by adding the step size, not by multiplying it.
    const double size = (1.7e9 - 1e9) / 3;
    EXPECT_EQ(fpga.freqListRead(3)->freqHz, 1e9 + size + size + size);
}

// A power sweep runs at the CW frequency: 2400 is set here and every step shows 2.4e9 Hz. Eleven
// steps from -10 to 0 dBm give 1 dB steps.
TEST_F(SweepControlTest, PowerTableAtTheOutputFrequency)
{
    FpgaControl& fpga = buildBoard();
    fpga.setFrequency(2400.0, true);
    powerSweep(fpga, -10.0f, 0.0f, 11);
    ASSERT_EQ(fpga.setSweepPowerEnable(true), ERR_OK);
    std::vector<Step> expected;
    for (int i = 0; i <= 10; ++i) expected.push_back(Step{2.4e9, -10.0f + i, i == 10});
    EXPECT_EQ(table(fpga), expected);

    // The span is a single-precision difference, the steps are added in double precision.
    const float start = -20.1f;
    const float stop = -0.3f;
    powerSweep(fpga, start, stop, 3);
    // The start-to-stop difference is taken in float and then widened. The next line takes it in
    // double; the assertion below checks that the two give different step powers, so the test can
    // tell which one the code uses.
    const double single = static_cast<double>(stop - start) / 2;
    const double wide = (static_cast<double>(stop) - static_cast<double>(start)) / 2;
    ASSERT_NE(static_cast<float>(start + single + single), static_cast<float>(start + wide + wide))
        << "the case tells the two apart";
    ASSERT_EQ(fpga.getFreqListCounter(), 3u);
    EXPECT_EQ(fpga.freqListRead(1)->power, static_cast<float>(start + single));
    EXPECT_EQ(fpga.freqListRead(2)->power, static_cast<float>(start + single + single));
}

// Stopped sweeps only store parameters. A running sweep is rebuilt between a write that clears
// engine run bit 0 and a final write that sets it again.
TEST_F(SweepControlTest, ParameterChangeRebuildsOnlyARunningSweepWithTheEngineStopped)
{
    FpgaControl& fpga = buildBoard();
    frequencySweep(fpga, 1e9, 2e9, 11);
    recording(fpga).clear();
    fpga.setSweepFreqStop(3e9);
    fpga.setSweepFreqDirection(true);
    EXPECT_TRUE(recording(fpga).writes().empty()) << "a stopped sweep only keeps its values";

    ASSERT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);
    recording(fpga).clear();
    fpga.setSweepFreqStop(2e9);
    const std::vector<RecordedWrite> writes = recording(fpga).writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front().address, fpga_reg::LIST_ENGINE_RUN);
    EXPECT_EQ(writes.front().value & 1, 0u) << "stopped first";
    EXPECT_EQ(writes.back().address, fpga_reg::LIST_ENGINE_RUN);
    EXPECT_EQ(writes.back().value & 1, 1u) << "running again last";
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{11 * list_burst::WRITES_PER_STEP});
    EXPECT_EQ(fpga.freqListRead(10)->freqHz, 2e9);

    // The direction is written alone.
    recording(fpga).clear();
    fpga.setSweepFreqDirection(false);
    // A direction change on a running sweep writes only LIST_DIRECTION, unbatched, with no table
    // rebuild.
    EXPECT_EQ(recording(fpga).writes(), (std::vector<RecordedWrite>{{fpga_reg::LIST_DIRECTION, 0, 0, DAL_OK}}));

    // Every parameter rebuilds; a count the table cannot hold stops the sweep instead.
    for (const auto& change : std::vector<std::function<void()>>{[&] { fpga.setSweepFreqStart(1.5e9); },
                                                                 [&] { fpga.setSweepFreqDwellTime(1e-2); },
                                                                 [&] { fpga.setSweepFreqStepsNumber(21); }}) {
        recording(fpga).clear();
        change();
        EXPECT_FALSE(batchSizes(fpga).empty());
    }
    EXPECT_EQ(fpga.getFreqListCounter(), 21u);
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1.5e9);
    EXPECT_EQ(fpga.freqListRead(0)->stepDwellTime, 1e-2);
    recording(fpga).clear();
    // 5000 steps do not fit the table, so nothing is written and the sweep is stopped. That leaves
    // the engine free for a list.
    fpga.setSweepFreqStepsNumber(5000);
    EXPECT_TRUE(batchSizes(fpga).empty());
    EXPECT_FALSE(engineRuns(fpga));
    EXPECT_FALSE(fpga.getSweepFreqEnable());
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_OK) << "the engine is free again";
}

// A 4096-step table is rebuilt in 128 non-empty batches rather than one, and the engine runs again
// afterwards.
TEST_F(SweepControlTest, RunningSweepFillingTheTableIsRebuilt)
{
    FpgaControl& fpga = buildBoard();
    powerSweep(fpga, -10.0f, 0.0f, 4096);
    ASSERT_EQ(fpga.setSweepPowerEnable(true), ERR_OK);
    ASSERT_EQ(fpga.getFreqListCounter(), 4096u);
    recording(fpga).clear();
    fpga.setSweepPowerStop(-1.0f);
    EXPECT_EQ(batchSizes(fpga).size(), 128u);
    EXPECT_EQ(fpga.freqListRead(4095)->power, -1.0f);
    EXPECT_TRUE(engineRuns(fpga));
}

// A running frequency sweep takes its level from setPower but ignores setFrequency. A power sweep
// takes the new CW frequency. It is also rebuilt on setPower, in one batch, but keeps its own
// start power of -10 dBm.
TEST_F(SweepControlTest, LevelAndFrequencyChangesRebuildTheRunningSweep)
{
    FpgaControl& fpga = buildBoard();
    frequencySweep(fpga, 1e9, 2e9, 3);
    ASSERT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);
    ASSERT_TRUE(fpga.setPower(-7.0f));
    EXPECT_EQ(table(fpga), (std::vector<Step>{{1e9, -7.0f, false}, {1.5e9, -7.0f, false}, {2e9, -7.0f, true}}));
    recording(fpga).clear();
    fpga.setFrequency(3000.0, true);
    EXPECT_TRUE(batchSizes(fpga).empty()) << "a frequency sweep ignores the CW frequency";
    ASSERT_EQ(fpga.setSweepFreqEnable(false), ERR_OK);

    powerSweep(fpga, -10.0f, 0.0f, 3);
    ASSERT_EQ(fpga.setSweepPowerEnable(true), ERR_OK);
    fpga.setFrequency(4000.0, true);
    EXPECT_EQ(table(fpga), (std::vector<Step>{{4e9, -10.0f, false}, {4e9, -5.0f, false}, {4e9, 0.0f, true}}));
    recording(fpga).clear();
    ASSERT_TRUE(fpga.setPower(-3.0f));
    EXPECT_EQ(batchSizes(fpga), std::vector<uint32_t>{3 * list_burst::WRITES_PER_STEP});
    EXPECT_EQ(fpga.freqListRead(0)->power, -10.0f) << "its own powers";
}

TEST_F(SweepControlTest, StartAndStop)
{
    FpgaControl& fpga = buildBoard();
    frequencySweep(fpga, 1e9, 2e9, 3);
    powerSweep(fpga, -10.0f, 0.0f, 3);
    fpga.setRfOff(true);
    // With RF off the enable is refused and "RF is OFF" is logged.
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_RF_OFF);
    EXPECT_NE(logText().find("RF is OFF"), std::string::npos);
    fpga.setRfOff(false);

    ASSERT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);
    // Enabling a sweep that is already on answers ERR_OK and only logs the fact. Enabling the
    // other sweep or the list while it runs gives ERR_LIST_RUN.
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);
    EXPECT_NE(logText().find("FRSW: already ON"), std::string::npos);
    EXPECT_EQ(fpga.setSweepPowerEnable(true), ERR_LIST_RUN);
    // Stopping the stopped power sweep changes nothing and is no conflict.
    EXPECT_EQ(fpga.setSweepPowerEnable(false), ERR_OK);
    EXPECT_TRUE(fpga.getSweepFreqEnable());
    EXPECT_EQ(fpga.setFreqListEnable(true), ERR_LIST_RUN);
    EXPECT_NE(logText().find("m_listTracker = 0x2"), std::string::npos);

    // The engine stopped behind the flag's back: neither way is taken.
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::LIST_ENGINE_RUN, 0), DAL_OK);
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_ERROR);
    EXPECT_EQ(fpga.setSweepFreqEnable(false), ERR_ERROR);
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::LIST_ENGINE_RUN, 1), DAL_OK);

    // Stopping the frequency sweep tunes the CW frequency again.
    recording(fpga).clear();
    // Stopping the frequency sweep stops the engine and writes CW_CONFIG unbatched. A second stop
    // answers ERR_OK and logs that the sweep is already off.
    EXPECT_EQ(fpga.setSweepFreqEnable(false), ERR_OK);
    EXPECT_FALSE(engineRuns(fpga));
    EXPECT_FALSE(fpga.getSweepFreqEnable());
    EXPECT_FALSE(valuesOf(fpga, fpga_reg::CW_CONFIG).empty());
    EXPECT_EQ(fpga.setSweepFreqEnable(false), ERR_OK);
    EXPECT_NE(logText().find("FRSW: already OFF"), std::string::npos);

    // The power sweep replaces the table; stopping it leaves the frequency alone.
    ASSERT_EQ(fpga.setSweepPowerEnable(true), ERR_OK);
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_LIST_RUN);
    recording(fpga).clear();
    // Stopping the power sweep writes no CW_CONFIG, yet it still makes other writes.
    EXPECT_EQ(fpga.setSweepPowerEnable(false), ERR_OK);
    EXPECT_TRUE(valuesOf(fpga, fpga_reg::CW_CONFIG).empty());
    EXPECT_FALSE(recording(fpga).writes().empty()) << "the level is applied again";
    EXPECT_FALSE(engineRuns(fpga));

    // A running list keeps both sweeps out.
    ASSERT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_LIST_RUN);
    EXPECT_EQ(fpga.setSweepPowerEnable(true), ERR_LIST_RUN);
    ASSERT_EQ(fpga.setFreqListEnable(false), ERR_OK);

    // Switching the output off stops a sweep.
    ASSERT_EQ(fpga.setSweepPowerEnable(true), ERR_OK);
    // setRfOff(true) clears the power sweep flag and the engine run bit.
    fpga.setRfOff(true);
    EXPECT_FALSE(fpga.getSweepPowerEnable());
    EXPECT_FALSE(engineRuns(fpga));
}

// Each case must be refused before any register write: a full list of 4096 steps gives ERR_MEMORY,
// and 5000 sweep steps give ERR_ERROR. The list's table and count stay, and setFreqListEnable
// still succeeds afterwards.
TEST_F(SweepControlTest, TableThatCannotBeStoredIsNeverRun)
{
    FpgaControl& fpga = buildBoard();
    const struct {
        const char* what;
        uint32_t listSteps;
        uint32_t sweepSteps;
        int refusal;
    } cases[] = {
        {"over a full list", 4096, 11, ERR_MEMORY},
        {"more steps than the table holds", 3, 5000, ERR_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fpga.freqListDeleteAll();
        for (uint32_t i = 0; i < c.listSteps; ++i) {
            stStepUpdate_t s{};
            s.step = i;
            s.freqHz = 1e9 + i * 1e6;
            s.stepDwellTime = 1e-3;
            // Only the final list step carries the last flag.
            s.lastStep = i + 1 == c.listSteps;
            ASSERT_TRUE(fpga.freqListStepUpdate(s));
        }
        frequencySweep(fpga, 1e9, 2e9, c.sweepSteps);
        powerSweep(fpga, -10.0f, 0.0f, c.sweepSteps);
        recording(fpga).clear();
        EXPECT_EQ(fpga.setSweepFreqEnable(true), c.refusal);
        EXPECT_EQ(fpga.setSweepPowerEnable(true), c.refusal);
        EXPECT_TRUE(recording(fpga).writes().empty());
        EXPECT_FALSE(fpga.getSweepFreqEnable());
        EXPECT_FALSE(fpga.getSweepPowerEnable());
        EXPECT_EQ(fpga.getFreqListCounter(), c.listSteps) << "the list stays";
        EXPECT_EQ(fpga.freqListRead(0)->freqHz, 1e9);
        EXPECT_EQ(fpga.setFreqListEnable(true), ERR_OK) << "nothing holds the engine";
        ASSERT_EQ(fpga.setFreqListEnable(false), ERR_OK);
    }
}

// A full table that a sweep wrote is the sweep's own: the next sweep, of either kind, and a new
// list replace it; once the user changed a step it is the user's and stays.
TEST_F(SweepControlTest, FullTableOfASweepIsReplacedAUsersIsNot)
{
    FpgaControl& fpga = buildBoard();
    frequencySweep(fpga, 1e9, 2e9, 4096);
    powerSweep(fpga, -10.0f, 0.0f, 4096);
    // A full table written by a sweep does not count as occupied. The same sweep or the other
    // sweep can rebuild it, and the power sweep's first step then reads -10 dBm.
    ASSERT_EQ(fpga.setSweepFreqEnable(true), ERR_OK);
    ASSERT_EQ(fpga.setSweepFreqEnable(false), ERR_OK);
    ASSERT_EQ(fpga.getFreqListCounter(), 4096u);
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_OK) << "the same sweep again";
    ASSERT_EQ(fpga.setSweepFreqEnable(false), ERR_OK);
    EXPECT_EQ(fpga.setSweepPowerEnable(true), ERR_OK) << "the other sweep";
    ASSERT_EQ(fpga.setSweepPowerEnable(false), ERR_OK);
    EXPECT_EQ(fpga.freqListRead(0)->power, -10.0f) << "the power sweep's table";

    stStepUpdate_t step{};
    step.freqHz = 3e9;
    step.stepDwellTime = 1e-3;
    step.lastStep = true;
    // The first user step replaces the sweep's table, so the count drops from 4096 to 1.
    ASSERT_TRUE(fpga.freqListStepUpdate(step)) << "a new list starts over the sweep's";
    EXPECT_EQ(fpga.getFreqListCounter(), 1u);

    // The user fills the table: it is the user's own, full.
    for (uint32_t i = 0; i < 4096; ++i) {
        step.step = i;
        step.freqHz = 4e9;
        step.lastStep = i == 4095;
        ASSERT_TRUE(fpga.freqListStepUpdate(step)) << i;
    }
    EXPECT_EQ(fpga.setSweepFreqEnable(true), ERR_MEMORY);
    EXPECT_EQ(fpga.setSweepPowerEnable(true), ERR_MEMORY);
    step.step = 0;
    EXPECT_FALSE(fpga.freqListStepUpdate(step));
    EXPECT_EQ(fpga.getFreqListCounter(), 4096u);
    EXPECT_EQ(fpga.freqListRead(0)->freqHz, 4e9);
}

}  // namespace
