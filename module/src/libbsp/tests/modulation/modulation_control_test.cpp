// The AM, FM and PM modulators on the simulated board: the words of rates, depth and
// deviations, the enable sequence with its already-states and repairs, the external-source
// bit AM and FM share, and what tuning, the output level and the output state do to
// running modulations.
#include "simulated_board.h"

#include "controller/core_registers.h"
#include "modulation/modulation_registers.h"
#include "output/converter_registers.h"
#include "output/dds_registers.h"
#include "output/power_registers.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace bsp_test;

namespace {

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool bitOf(FpgaControl& fpga, uint32_t address, uint32_t bit)
{
    return (SimulatedBoard::reg(fpga, address) >> bit) & 1u;
}

class ModulationTest : public FpgaFixture {
protected:
    // Recorded, with the sample calibration; the output is on (no board start-up ran).
    FpgaControl& buildModule(bool calibrated = true)
    {
        BoardFiles files = BoardFiles().recorded().runTime("TEMP_COMP: 0\n").options("40G,LP");
        if (calibrated) files.calibrated();
        FpgaControl& fpga = build(files);
        recording(fpga).clear();
        return fpga;
    }
    static bool enabledBit(FpgaControl& fpga, uint32_t control) { return bitOf(fpga, control, 0); }
    static bool externalBit(FpgaControl& fpga) { return bitOf(fpga, fpga_reg::MOD_CLOCK_SOURCE, 1); }
    // The writes to one address so far.
    static std::vector<uint32_t> writesTo(FpgaControl& fpga, uint32_t address)
    {
        std::vector<uint32_t> values;
        for (const RecordedWrite& write : recording(fpga).writes())
            if (write.address == address) values.push_back(write.value);
        return values;
    }
    static double divider(double freqMhz)
    {
        uint32_t word = 0;
        return freqMhz / FpgaControl::calcCWConfReg(freqMhz, word);
    }
};

TEST(ModulationWords, OfTheSettings)
{
    const struct {
        const char* what;
        uint32_t word;
        uint32_t expected;
    } cases[] = {
        {"rate 1000 Hz", bsp::modulationRateWord(1000), 34359},
        {"rate 0 Hz", bsp::modulationRateWord(0), 0},
        {"rate 1 MHz", bsp::modulationRateWord(1e6), 34359738},
        {"rate below 0", bsp::modulationRateWord(-5), 0},
        {"AM depth 100", bsp::amDepthWord(100), 16777214},
        {"AM depth 50", bsp::amDepthWord(50), 8388607},
        {"AM depth 30", bsp::amDepthWord(30), 5033164},
        {"AM depth 0", bsp::amDepthWord(0), 0},
        {"PM 180 degrees", bsp::pmDeviationWord(180), 327},
        {"PM 18000 degrees", bsp::pmDeviationWord(18000), 32767},
        {"FM 1 MHz over divider 4", bsp::fmDeviationWord(1e6, 4.0), 250000},
        {"FM 1000 Hz over divider 3", bsp::fmDeviationWord(1000, 3.0), 333},
    };
    for (const auto& c : cases) EXPECT_EQ(c.word, c.expected) << c.what;
}

TEST_F(ModulationTest, SettingsWaitWhileOffAndTheEnableWritesThem)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);
    recording(fpga).clear();
    fpga.setAMFrequency(1000);
    EXPECT_TRUE(fpga.setAMDepth(50));
    EXPECT_TRUE(fpga.setAMClkSource(CLK_SOURCE_INTERNAL));  // the hardware bit already says so
    fpga.setFMFrequency(2000);
    fpga.setFMDeviation(1e5);
    fpga.setFMClkSource(CLK_SOURCE_EXTERNAL);
    fpga.setPMFrequency(500);
    fpga.setPMDeviation(180);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_EQ(fpga.getAMDepth(), 50.0f);
    EXPECT_EQ(fpga.getFMClkSource(), CLK_SOURCE_EXTERNAL);  // stored, without a register read
    EXPECT_EQ(fpga.getAMClkSource(), CLK_SOURCE_INTERNAL);
    EXPECT_NE(logText().find("AM source: already INTeranl"), std::string::npos);

    EXPECT_EQ(fpga.setPMEnable(true), ERR_OK);
    EXPECT_EQ(reg(fpga, fpga_reg::PM_RATE), 17179u);
    EXPECT_EQ(reg(fpga, fpga_reg::PM_DEVIATION), 327u);
    EXPECT_EQ(reg(fpga, fpga_reg::PM_CONTROL), 1u);  // on, internal
    EXPECT_EQ(fpga.setFMEnable(true), ERR_OK);
    EXPECT_EQ(reg(fpga, fpga_reg::FM_RATE), 68719u);
    EXPECT_EQ(reg(fpga, fpga_reg::FM_DEVIATION), static_cast<uint32_t>(1e5 / divider(3000)));
    EXPECT_EQ(reg(fpga, fpga_reg::FM_CONTROL), 3u);  // on, external
    EXPECT_EQ(fpga.setAMEnable(true), ERR_OK);
    EXPECT_EQ(reg(fpga, fpga_reg::AM_RATE), 34359u);
    EXPECT_EQ(reg(fpga, fpga_reg::AM_DEPTH), 8388607u);
    EXPECT_EQ(reg(fpga, fpga_reg::AM_BAND), static_cast<uint32_t>(TopLvlBand_MF));
    EXPECT_EQ(reg(fpga, fpga_reg::AM_CONTROL), 1u);
    EXPECT_TRUE(fpga.getAMEnable() && fpga.getFMEnable() && fpga.getPMEnable());

    // While on, each setting reaches its register at once.
    const struct {
        const char* what;
        std::function<void()> set;
        uint32_t address;
        uint32_t value;
    } cases[] = {
        {"AM rate", [&] { fpga.setAMFrequency(0); }, fpga_reg::AM_RATE, 0},
        {"AM depth", [&] { EXPECT_TRUE(fpga.setAMDepth(30)); }, fpga_reg::AM_DEPTH, 5033164},
        {"FM rate", [&] { fpga.setFMFrequency(1000); }, fpga_reg::FM_RATE, 34359},
        {"FM deviation", [&] { fpga.setFMDeviation(3000); }, fpga_reg::FM_DEVIATION,
         static_cast<uint32_t>(3000 / divider(3000))},
        {"PM rate", [&] { fpga.setPMFrequency(1000); }, fpga_reg::PM_RATE, 34359},
        {"PM deviation", [&] { fpga.setPMDeviation(90); }, fpga_reg::PM_DEVIATION, 163},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recording(fpga).clear();
        c.set();
        EXPECT_EQ(writesTo(fpga, c.address), std::vector<uint32_t>{c.value});
    }
}

TEST_F(ModulationTest, FmWritesNoDeviationBeforeTheFirstFullTuning)
{
    FpgaControl& fpga = buildModule();
    fpga.setFMFrequency(1000);
    fpga.setFMDeviation(5000);
    ASSERT_EQ(fpga.setFMEnable(true), ERR_OK);
    EXPECT_EQ(reg(fpga, fpga_reg::FM_RATE), 34359u);
    EXPECT_TRUE(writesTo(fpga, fpga_reg::FM_DEVIATION).empty());
    fpga.setFMDeviation(6000);
    EXPECT_TRUE(writesTo(fpga, fpga_reg::FM_DEVIATION).empty());

    // The first full tuning gives the divider; FM comes back on with its deviation.
    fpga.setFrequency(3000, true);
    EXPECT_TRUE(enabledBit(fpga, fpga_reg::FM_CONTROL));
    EXPECT_EQ(writesTo(fpga, fpga_reg::FM_DEVIATION),
              std::vector<uint32_t>{static_cast<uint32_t>(6000 / divider(3000))});
}

TEST_F(ModulationTest, EnableSequence)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);

    // Already on: no second set-up.
    ASSERT_EQ(fpga.setAMEnable(true), ERR_OK);
    recording(fpga).clear();
    EXPECT_EQ(fpga.setAMEnable(true), ERR_OK);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_EQ(count(logText(), "AM: already ON"), 1u);

    // Already off: nothing written.
    EXPECT_EQ(fpga.setFMEnable(false), ERR_OK);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_EQ(count(logText(), "FM: already OFF"), 1u);

    // An empty set does nothing; all off while nothing runs gives the three already-texts.
    fpga.mod_enable(0, true);
    fpga.mod_enable(0, false);
    EXPECT_TRUE(recording(fpga).writes().empty());
    ASSERT_EQ(fpga.setAMEnable(false), ERR_OK);
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::AM_CONTROL));
    recording(fpga).clear();
    fpga.mod_enable(MOD_ALL, false);
    EXPECT_TRUE(recording(fpga).writes().empty());
    const std::string log = logText();
    EXPECT_EQ(count(log, "AM: already OFF"), 1u);
    EXPECT_EQ(count(log, "FM: already OFF"), 2u);
    EXPECT_EQ(count(log, "PM: already OFF"), 1u);

    // A bit that disagrees with the cached state is repaired by the next request.
    ASSERT_EQ(fpga.setPMEnable(true), ERR_OK);
    ASSERT_EQ(fpga.regDevice()->clearBit(fpga_reg::PM_CONTROL, 0), DAL_OK);
    recording(fpga).clear();
    EXPECT_EQ(fpga.setPMEnable(true), ERR_OK);  // the set-up runs again
    EXPECT_EQ(writesTo(fpga, fpga_reg::PM_RATE).size(), 1u);
    EXPECT_TRUE(enabledBit(fpga, fpga_reg::PM_CONTROL));
    ASSERT_EQ(fpga.setPMEnable(false), ERR_OK);
    ASSERT_EQ(fpga.regDevice()->setBit(fpga_reg::PM_CONTROL, 0), DAL_OK);
    EXPECT_EQ(fpga.setPMEnable(false), ERR_OK);  // cleared again
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::PM_CONTROL));

    // With the output off nothing is switched on, not even one that reads as already on.
    fpga.setRfOff(true);
    ASSERT_EQ(fpga.regDevice()->setBit(fpga_reg::PM_CONTROL, 0), DAL_OK);
    ASSERT_TRUE(fpga.getPMEnable());  // the status query takes the bit into the cache
    recording(fpga).clear();
    EXPECT_EQ(fpga.setPMEnable(true), ERR_RF_OFF);
    EXPECT_EQ(fpga.setAMEnable(true), ERR_RF_OFF);
    EXPECT_EQ(fpga.setFMEnable(true), ERR_RF_OFF);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_EQ(count(logText(), "RF is OFF"), 3u);
    EXPECT_EQ(fpga.setPMEnable(false), ERR_OK);  // switching off is allowed
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::PM_CONTROL));
}

TEST_F(ModulationTest, FailedAmSetUpLeavesAmOff)
{
    FpgaControl& fpga = buildModule(false);
    fpga.setFrequency(3000, true);
    EXPECT_EQ(fpga.setAMEnable(true), ERR_ERROR);
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::AM_CONTROL));
    EXPECT_FALSE(fpga.getAMEnable());
    const std::string log = logText();
    EXPECT_NE(log.find("AM calibration data extraction failure"), std::string::npos);
    EXPECT_NE(log.find("AM: enable failed. disabling"), std::string::npos);
    // Nothing of it is left running: a retune switches nothing on.
    recording(fpga).clear();
    fpga.setFrequency(2000, true);
    EXPECT_TRUE(writesTo(fpga, fpga_reg::AM_RATE).empty());
}

// Bit 1 of the clock-source register after every single change of AM's and FM's state and
// source: a Gray-code walk through all 16 combinations, each reached by one call.
TEST_F(ModulationTest, ExternalSourceBitFollowsRunningExternalSources)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);
    ASSERT_TRUE(fpga.setAMDepth(50));
    bool state[4] = {};  // AM on, AM external, FM on, FM external
    const std::function<void(bool)> change[4] = {
        [&](bool on) { EXPECT_EQ(fpga.setAMEnable(on), ERR_OK); },
        [&](bool ext) { EXPECT_TRUE(fpga.setAMClkSource(ext ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL)); },
        [&](bool on) { EXPECT_EQ(fpga.setFMEnable(on), ERR_OK); },
        [&](bool ext) { fpga.setFMClkSource(ext ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL); },
    };
    const char* const names[4] = {"AM state", "AM source", "FM state", "FM source"};
    // Through all 16 and back, one change at a time.
    std::vector<unsigned> walk;
    for (unsigned i = 0; i < 16; ++i) walk.push_back(i ^ (i >> 1));
    for (unsigned i = 15; i-- > 0;) walk.push_back(i ^ (i >> 1));
    for (size_t step = 1; step < walk.size(); ++step) {
        const unsigned which = static_cast<unsigned>(__builtin_ctz(walk[step] ^ walk[step - 1]));
        state[which] = (walk[step] >> which) & 1u;
        change[which](state[which]);
        SCOPED_TRACE(std::string(names[which]) + " changed; AM " + (state[0] ? "on " : "off ") +
                     (state[1] ? "ext" : "int") + ", FM " + (state[2] ? "on " : "off ") + (state[3] ? "ext" : "int"));
        EXPECT_EQ(externalBit(fpga), (state[0] && state[1]) || (state[2] && state[3]));
        if (state[0]) {
            EXPECT_EQ(bitOf(fpga, fpga_reg::AM_CONTROL, 1), state[1]);
            // The external source takes the full depth; the stored depth returns with the internal one.
            EXPECT_EQ(reg(fpga, fpga_reg::AM_DEPTH), state[1] ? 16777214u : 8388607u);
        }
        if (state[2]) {
            EXPECT_EQ(bitOf(fpga, fpga_reg::FM_CONTROL, 1), state[3]);
        }
        EXPECT_EQ(fpga.getAMClkSource(), state[1] ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL);
    }
}

TEST_F(ModulationTest, RetuneSwitchesRunningModulationsOffAndOnAgain)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);
    ASSERT_TRUE(fpga.setPower(-10.0f));
    fpga.setFMDeviation(1e5);
    ASSERT_TRUE(fpga.setAMDepth(50));
    ASSERT_EQ(fpga.setAMEnable(true), ERR_OK);
    ASSERT_EQ(fpga.setFMEnable(true), ERR_OK);
    ASSERT_EQ(reg(fpga, fpga_reg::AM_BAND), static_cast<uint32_t>(TopLvlBand_MF));
    ASSERT_EQ(reg(fpga, fpga_reg::DSA_SELECT), 1u);
    recording(fpga).clear();

    fpga.setFrequency(12000, true);
    // Both off before the CW word changes, on again after it.
    const std::vector<RecordedWrite> writes = recording(fpga).writes();
    const auto at = [&](uint32_t address, std::function<bool(uint32_t)> match) {
        return std::find_if(writes.begin(), writes.end(),
                            [&](const RecordedWrite& w) { return w.address == address && match(w.value); }) -
               writes.begin();
    };
    const auto off = [](uint32_t v) { return (v & 1u) == 0; };
    const auto on = [](uint32_t v) { return (v & 1u) == 1; };
    const auto cw = at(fpga_reg::CW_CONFIG, [](uint32_t) { return true; });
    ASSERT_LT(cw, static_cast<long>(writes.size()));
    EXPECT_LT(at(fpga_reg::AM_CONTROL, off), cw);
    EXPECT_LT(at(fpga_reg::FM_CONTROL, off), cw);
    EXPECT_GT(at(fpga_reg::AM_CONTROL, on), cw);
    EXPECT_GT(at(fpga_reg::FM_CONTROL, on), cw);
    EXPECT_TRUE(enabledBit(fpga, fpga_reg::AM_CONTROL));
    EXPECT_TRUE(enabledBit(fpga, fpga_reg::FM_CONTROL));
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::PM_CONTROL));
    // AM is calibrated for the new band; FM's deviation follows the new divider.
    EXPECT_EQ(reg(fpga, fpga_reg::AM_BAND), static_cast<uint32_t>(TopLvlBand_HF));
    EXPECT_EQ(reg(fpga, fpga_reg::DSA_SELECT), 2u);
    EXPECT_EQ(reg(fpga, fpga_reg::FM_DEVIATION), static_cast<uint32_t>(1e5 / divider(12000)));
    // A retune that leaves the modulation alone changes nothing of it.
    recording(fpga).clear();
    fpga.setFrequency(12500, false);
    EXPECT_TRUE(writesTo(fpga, fpga_reg::AM_CONTROL).empty());
    EXPECT_TRUE(writesTo(fpga, fpga_reg::FM_CONTROL).empty());
}

TEST_F(ModulationTest, OutputOffAndOnLeavesEveryModulationOffWithItsSettings)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);
    fpga.setAMFrequency(2000);
    ASSERT_TRUE(fpga.setAMDepth(40));
    fpga.setFMDeviation(2e4);
    fpga.setPMDeviation(45);
    for (auto enable : {&FpgaControl::setAMEnable, &FpgaControl::setFMEnable, &FpgaControl::setPMEnable})
        ASSERT_EQ((fpga.*enable)(true), ERR_OK);

    fpga.setRfOff(true);
    fpga.setRfOff(false);
    for (uint32_t control : {fpga_reg::AM_CONTROL, fpga_reg::FM_CONTROL, fpga_reg::PM_CONTROL})
        EXPECT_FALSE(enabledBit(fpga, control)) << std::hex << control;
    EXPECT_FALSE(fpga.getAMEnable() || fpga.getFMEnable() || fpga.getPMEnable());
    EXPECT_FALSE(externalBit(fpga));
    EXPECT_EQ(fpga.getAMFrequency(), 2000.0);
    EXPECT_EQ(fpga.getAMDepth(), 40.0f);
    EXPECT_EQ(fpga.getFMDeviation(), 2e4);
    EXPECT_EQ(fpga.getPMDeviation(), 45.0);
    // Switched on again, each takes its settings back.
    ASSERT_EQ(fpga.setPMEnable(true), ERR_OK);
    EXPECT_EQ(reg(fpga, fpga_reg::PM_DEVIATION), 81u);
}

TEST_F(ModulationTest, LevelWhileAmRuns)
{
    FpgaControl& fpga = buildModule();
    fpga.setFrequency(3000, true);
    ASSERT_TRUE(fpga.setAMDepth(50));
    ASSERT_EQ(fpga.setAMEnable(true), ERR_OK);
    ASSERT_TRUE(fpga.setPower(-10.0f));
    EXPECT_EQ(fpga.getCurrentPower(), -10.0f);
    // The attenuator of the request plus 6 dB times the depth, less the 4 dB margin; the DAC
    // at its highest level (code 0 off the LF band).
    const uint32_t amPath = reg(fpga, fpga_reg::RF_PATH);
    const uint32_t amDsa = reg(fpga, fpga_reg::DSA_VALUE);
    EXPECT_EQ(reg(fpga, 0x09004), 0u);
    ASSERT_EQ(fpga.setAMEnable(false), ERR_OK);
    ASSERT_TRUE(fpga.setPower(-10.0f + 3.0f - 4.0f));
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), amPath);
    EXPECT_EQ(reg(fpga, fpga_reg::DSA_VALUE), amDsa);

    // An AM set-up that fails: AM goes off and the level takes the plain path, which here
    // fails as well (a carrier below every band, tuned without the hand-over).
    ASSERT_EQ(fpga.setAMEnable(true), ERR_OK);
    fpga.setFrequency(0.01, false);
    EXPECT_FALSE(fpga.setPower(-5.0f));
    EXPECT_FALSE(enabledBit(fpga, fpga_reg::AM_CONTROL));
    EXPECT_FALSE(fpga.getAMEnable());
    EXPECT_EQ(fpga.getCurrentPower(), -11.0f);
    const std::string log = logText();
    const size_t amFailure = log.rfind("AM calibration data extraction failure");
    ASSERT_NE(amFailure, std::string::npos);
    EXPECT_NE(log.find("no band for 0.010000 MHz", amFailure), std::string::npos);
}

}  // namespace
