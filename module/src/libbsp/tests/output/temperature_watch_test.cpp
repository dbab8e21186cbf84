// The temperature watch on the simulated board: each period is run by the test on a clock it
// moves, with the sensor register written by the test.
#include "simulated_board.h"

#include "controller/core_registers.h"
#include "list/list_registers.h"
#include "output/converter_registers.h"
#include "output/power_registers.h"
#include "pulse_pattern/pattern_registers.h"

#include <functional>
#include <string>
#include <vector>

using namespace bsp_test;

namespace {

constexpr int kMarker = 99;  // a result no watch period records

// How often the output's level, list and pattern registers were written.
struct OutputWrites {
    // Each field counts the writes to one register: RF_PATH, LIST_AMPLIFIERS and PATT_STEP_WORD.
    size_t path = 0;
    size_t list = 0;
    size_t pattern = 0;
    // The comparison lets a case state all three counts at once, and describe prints them when it
    // fails.
    bool operator==(const OutputWrites& o) const { return path == o.path && list == o.list && pattern == o.pattern; }
};

std::string describe(const OutputWrites& w)
{
    return "path " + std::to_string(w.path) + ", list " + std::to_string(w.list) + ", pattern " +
           std::to_string(w.pattern);
}

class TemperatureWatchTest : public FpgaFixture {
protected:
    // Over-temperature alone: no drift is large enough to write the output again.
    FpgaControl& buildWithoutDrift()
    {
        return buildWatched(BoardFiles().options("40G,LP").recorded(), "TEMP_WD_DIFF: 100\n");
    }
    static void markResult()
    {
        // Sets the Temperature IBIT entry to NOT_PERFORMED with code kMarker, so a period that
        // records nothing leaves exactly that behind.
        BITManager::getInstance(CBIT_PERIOD)->setTestResult(BIT_TYPE_IBIT, "Temperature", BIT_NOT_PERFORMED, kMarker);
    }
    static OutputWrites outputWrites(FpgaControl& fpga)
    {
        return {valuesOf(fpga, fpga_reg::RF_PATH).size(), valuesOf(fpga, fpga_reg::LIST_AMPLIFIERS).size(),
                valuesOf(fpga, fpga_reg::PATT_STEP_WORD).size()};
    }
};

TEST_F(TemperatureWatchTest, OverTemperatureHysteresisCutsAndRestoresTheAmplifiers)
{
    FpgaControl& fpga = buildWithoutDrift();
    ASSERT_TRUE(fpga.setPower(0.0f));
    // The level written at start has its amplifiers on; over-temperature must clear just those
    // bits and put them back later.
    const uint32_t level = reg(fpga, fpga_reg::RF_PATH);
    ASSERT_NE(level & fpga_reg::RF_PATH_AMPLIFIERS, 0u) << std::hex << level;
    ASSERT_TRUE(temperatureResult().has_value());
    EXPECT_EQ(temperatureResult()->result, BIT_PASS) << "30 degrees at start";

    const struct {
        float celsius;
        bool over;
        int result;  // kMarker: nothing recorded
        int code;
        std::vector<uint32_t> paths;
    } periods[] = {
        {64.9f, false, kMarker, kMarker, {}},
        {65.0f, true, BIT_FAIL, 5, {level & ~fpga_reg::RF_PATH_AMPLIFIERS}},
        {63.0f, true, kMarker, kMarker, {}},
        {61.9f, false, BIT_PASS, 0, {level}},
    };
    for (const auto& p : periods) {
        SCOPED_TRACE(p.celsius);
        markResult();
        recording(fpga).clear();
        ASSERT_TRUE(watchPeriodAt(fpga, p.celsius));
        EXPECT_EQ(fpga.getOverHeating(), p.over);
        const std::optional<bitReport_t> result = temperatureResult();
        ASSERT_TRUE(result.has_value());
        // A period that records nothing leaves NOT_PERFORMED, and the error code stays kMarker
        // from markResult.
        EXPECT_EQ(result->result, p.result == kMarker ? BIT_NOT_PERFORMED : p.result);
        EXPECT_EQ(result->errorCode, p.code);
        EXPECT_EQ(valuesOf(fpga, fpga_reg::RF_PATH), p.paths);
    }
}

TEST_F(TemperatureWatchTest, DriftWritesAgainWhatRunsAndNothingUnderAModulation)
{
    const auto listRuns = [](FpgaControl& fpga) {
        // Two steps, at 1 GHz and 2 GHz, dwell 1 ms each, and the second is marked last.
        for (uint32_t i = 0; i < 2; ++i) {
            stStepUpdate_t step{};
            step.step = i;
            step.freqHz = 1e9 * (i + 1);
            step.stepDwellTime = 1e-3;
            step.lastStep = i == 1;
            ASSERT_TRUE(fpga.freqListStepUpdate(step));
        }
        ASSERT_EQ(fpga.setFreqListEnable(true), ERR_OK);
    };
    const auto patternRuns = [](FpgaControl& fpga) {
        stPatternReq_t step{};
        step.onTime = 1e-3;
        step.offTime = 1e-3;
        step.stepRep = 1;
        step.lastStep = true;
        ASSERT_TRUE(fpga.pulsePatternStepUpdate(step));
        ASSERT_EQ(fpga.setPulsePatternEnable(true), ERR_OK);
    };
    const struct {
        const char* what;
        std::function<void(FpgaControl&)> start;
        OutputWrites drift;
    } cases[] = {
        {"level", [](FpgaControl&) {}, {1, 0, 0}},
        {"list", listRuns, {0, 1, 0}},
        {"pattern", patternRuns, {0, 0, 1}},
        {"AM", [](FpgaControl& f) { ASSERT_EQ(f.setAMEnable(true), ERR_OK); }, {}},
        {"FM", [](FpgaControl& f) { ASSERT_EQ(f.setFMEnable(true), ERR_OK); }, {}},
        {"PM", [](FpgaControl& f) { ASSERT_EQ(f.setPMEnable(true), ERR_OK); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With TEMP_WD_DIFF at 5, a rewrite happens once the reading is 5 degrees from the
        // reference. setPower sets that reference at 30.
        FpgaControl& fpga = buildWatched(BoardFiles().options("40G,LP").recorded(), "TEMP_WD_DIFF: 5\n");
        ASSERT_TRUE(fpga.setPower(0.0f));  // written at 30 degrees
        c.start(fpga);
        const struct {
            float celsius;
            OutputWrites writes;
        } periods[] = {
            {34.9f, {}},       // within the difference of the reference
            {35.0f, c.drift},  // drifted: written again at 35 degrees
            {39.9f, {}},       // within the difference of the new reference
        };
        for (const auto& p : periods) {
            SCOPED_TRACE(p.celsius);
            recording(fpga).clear();
            ASSERT_TRUE(watchPeriodAt(fpga, p.celsius));
            EXPECT_TRUE(outputWrites(fpga) == p.writes) << describe(outputWrites(fpga));
        }
    }
}

TEST_F(TemperatureWatchTest, PeriodOfZeroOrLessOnlyRegistersTheTest)
{
    markResult();
    for (const char* period : {"0", "-5"}) {
        SCOPED_TRACE(period);
        // 70 * 32 in the sensor register reads as 70 degrees, since the register holds 32 counts
        // per degree.
        FpgaControl& fpga = build(BoardFiles()
                                      .calibrated()
                                      .registers({{fpga_reg::TEMPERATURE, 70 * 32}})
                                      .runTime(std::string("TEMP_COMP: 1\nTEMP_WD_PERIOD: ") + period + "\n"));
        // A period of 0 or below runs no watch period, so 70 degrees never raises
        // over-temperature.
        EXPECT_FALSE(fpga.temperatureWatchPeriodForTests());
        EXPECT_FALSE(fpga.getOverHeating());
        EXPECT_EQ(fpga.readTemperatureSensor(), 70.0f);
        ASSERT_TRUE(temperatureResult().has_value());
        EXPECT_NE(temperatureResult()->result, BIT_FAIL);
    }
    // One registration per name, however many controllers the process builds.
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    int registered = 0;
    // The IBIT list is process-wide, so the count covers both builds above; one Temperature entry
    // means the second build did not add another.
    for (int i = 0; i < bit->getTestsNumber(BIT_TYPE_IBIT); ++i) {
        bitReport_t report;
        if (bit->getTestResult(BIT_TYPE_IBIT, i, report) && std::string(report.testName) == "Temperature") ++registered;
    }
    EXPECT_EQ(registered, 1);
}

TEST_F(TemperatureWatchTest, TheFirstReadingIsTakenAtStart)
{
    // The clock does not move: a query right after start answers the sensor, not 0.
    FpgaControl& fpga = buildWatched(BoardFiles().registers({{fpga_reg::TEMPERATURE, 0x500}}));
    // 0x500 is 1280 counts, and 1280 / 32 gives 40 degrees.
    EXPECT_EQ(fpga.readTemperatureSensor(), 40.0f);
    ASSERT_TRUE(temperatureResult().has_value());
    EXPECT_EQ(temperatureResult()->result, BIT_PASS);

    // Hot from the start: raised at start, without waiting for a period.
    FpgaControl& hot = buildWatched(BoardFiles().registers({{fpga_reg::TEMPERATURE, 66 * 32}}));
    EXPECT_TRUE(hot.getOverHeating());
    EXPECT_EQ(temperatureResult()->result, BIT_FAIL);
    EXPECT_EQ(temperatureResult()->errorCode, 5);
}

TEST_F(TemperatureWatchTest, UnreadableSensorReadsZeroDegrees)
{
    // The register refuses reads: 0 degrees, never over-temperature.
    FpgaControl& blind =
        buildWatched(BoardFiles().access(fpga_reg::TEMPERATURE, "WO").registers({{fpga_reg::TEMPERATURE, 70 * 32}}));
    EXPECT_EQ(blind.readTemperatureSensor(), 0.0f);
    // The period's write to the sensor still cannot be read back, so the reading stays 0 and
    // nothing is raised.
    EXPECT_TRUE(watchPeriodAt(blind, 70.0f));
    EXPECT_EQ(blind.readTemperatureSensor(), 0.0f);
    EXPECT_FALSE(blind.getOverHeating());
    EXPECT_EQ(temperatureResult()->result, BIT_PASS);
}

}  // namespace
