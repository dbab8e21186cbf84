// AM, FM and PM through module_scpi_server on the simulated module with the sample
// calibration: every command's answer and stash, refused input, the output that must be on,
// all three running together, the AM level registers, a module without calibration, and a
// recall that brings the modulations back with the output.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <cstdint>
#include <regex>
#include <string>

namespace bsp_server_test {
namespace {

constexpr uint32_t kRfPath = 0x2004;
constexpr uint32_t kDdsAmplitude = 0x3020;
constexpr uint32_t kModClockSource = 0x8004;
constexpr uint32_t kDac5405Data = 0x9004;
constexpr uint32_t kFmControl = 0xD000;
constexpr uint32_t kFmDeviation = 0xD008;
constexpr uint32_t kAmControl = 0xE000;
constexpr uint32_t kAmRate = 0xE004;
constexpr uint32_t kAmDepth = 0xE008;
constexpr uint32_t kAmBand = 0xE010;
constexpr uint32_t kDsaSelect = 0xF000;
constexpr uint32_t kDsaValue = 0xF004;
constexpr uint32_t kPmControl = 0x13000;
constexpr uint32_t kPmRate = 0x13004;
constexpr uint32_t kPmDeviation = 0x13008;

const char* const kOutOfRange = "-ERR -222, \"Data out of range\"";
const char* const kConflict = "-ERR -221, \"Settings conflict\"";

class ModulationCommands : public BspServer {
protected:
    // The stored value of the setting at a data base position.
    std::string stashed(int setup, int position)
    {
        const std::string text = file(std::to_string(setup) + "_db_stash.txt");
        std::smatch m;
        if (!std::regex_search(
                text, m,
                std::regex("(^|\\n)" + std::to_string(position) + "#[^\\n]*#1\\n\\{\\n0#[^#]*#[0-9]+#([^\\n]*)\\n")))
            return "none";
        return m[2];
    }
    void drainErrors()
    {
        for (int i = 0; i < 20 && ask(":SYST:ERR?") != "0, no errors;+OK"; ++i) {}
    }
};

TEST_F(ModulationCommands, EachSettingAnswersAndIsStashed)
{
    ASSERT_TRUE(start());
    // The data base defaults, applied by the power-up recall.
    EXPECT_EQ(ask(":AM?;:AM:SOUR?;:AM:INT:FREQ?;:AM:DEPT?"), "0;INTernal;1000;30;+OK");
    EXPECT_EQ(ask(":FM?;:FM:SOUR?;:FM:INT:FREQ?;:FM:DEV?"), "0;INTernal;1000;1000;+OK");
    EXPECT_EQ(ask(":PM?;:PM:INT:FREQ?;:PM:DEV?"), "0;1000;10;+OK");
    ASSERT_EQ(ask(":OUTP 1;:FREQ 3e9"), "+OK");

    const struct {
        const char* setting;
        const char* query;
        const char* answer;
        int position;
        const char* stash;
    } cases[] = {
        {":SOUR:AM:SOUR EXT", ":AM:SOUR?", "EXTernal;+OK", 59, "EXTernal"},
        {":AM:INT:FREQ 2500", ":AM:INTernal:FREQuency?", "2500;+OK", 61, "2500"},
        {":AM:DEPT 45.5", ":AM:DEPTh?", "45.5;+OK", 63, "45.5"},
        {":FM:SOUR EXTernal", ":FM:SOUR?", "EXTernal;+OK", 67, "EXTernal"},
        {":FM:INT:FREQ 3000", ":FM:INT:FREQ?", "3000;+OK", 69, "3000"},
        {":FM:DEV 25000", ":FM:DEV?", "25000;+OK", 71, "25000"},
        {":PM:INT:FREQ 400", ":PM:INT:FREQ?", "400;+OK", 75, "400"},
        {":PM:DEV 90", ":PM:DEViation?", "90;+OK", 77, "90"},
        {":AM 1", ":AM?", "1;+OK", 57, "1"},
        {":SOURce:FM:STATe ON", ":FM:STAT?", "1;+OK", 65, "1"},
        {":PM ON", ":PM?", "1;+OK", 73, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), "+OK");
        EXPECT_EQ(ask(c.query), c.answer);
    }
    expectNoError();

    // All three run together, AM and FM on their external sources, PM internal.
    EXPECT_EQ(reg(kAmControl), 3u);
    EXPECT_EQ(reg(kFmControl), 3u);
    EXPECT_EQ(reg(kPmControl), 1u);
    EXPECT_EQ(reg(kModClockSource) & 2u, 2u);
    EXPECT_EQ(reg(kAmDepth), 16777214u);  // the external source takes the full depth
    EXPECT_EQ(reg(kAmRate), 85899u);
    EXPECT_EQ(reg(kPmRate), 13743u);
    EXPECT_EQ(reg(kPmDeviation), 163u);
    // Internal FM leaves the bit to AM's external source.
    EXPECT_EQ(ask(":FM:SOUR INT"), "+OK");
    EXPECT_EQ(reg(kFmControl), 1u);
    EXPECT_EQ(reg(kModClockSource) & 2u, 2u);
    EXPECT_EQ(ask(":AM:SOUR INT"), "+OK");
    EXPECT_EQ(reg(kModClockSource) & 2u, 0u);
    EXPECT_EQ(reg(kAmDepth), 7633632u);  // 45.5 percent

    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    for (const auto& c : cases) {
        if (c.position == 59 || c.position == 67) continue;
        EXPECT_EQ(stashed(1, c.position), c.stash) << c.setting;
    }
    EXPECT_EQ(stashed(1, 59), "INTernal");
    EXPECT_EQ(stashed(1, 67), "INTernal");

    // Off again; AM's level goes back to the plain one.
    EXPECT_EQ(ask(":AM 0;:FM 0;:PM OFF"), "+OK");
    EXPECT_EQ(ask(":AM?;:FM?;:PM?"), "0;0;0;+OK");
    EXPECT_EQ(reg(kAmControl) & 1u, 0u);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, 57), "0");
    expectNoError();
}

TEST_F(ModulationCommands, BadInputChangesNothing)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":OUTP 1;:AM:DEPT 20;:AM:INT:FREQ 500;:FM:DEV 2000;:PM:DEV 30;:FM 1"), "+OK");
    const uint32_t fmDeviation = reg(kFmDeviation);
    const Refusal cases[] = {
        {":AM:INT:FREQ 1000001", kOutOfRange, "Error: -222, Param 0 [0 - 1e+06];+OK"},
        {":AM:INT:FREQ -1", kOutOfRange, "Error: -222, Param 0 [0 - 1e+06];+OK"},
        {":AM:DEPT 100.5", kOutOfRange, "Error: -222, Param 0 [0.000000 - 100.000000];+OK"},
        {":AM:DEPT -0.5", kOutOfRange, "Error: -222, Param 0 [0.000000 - 100.000000];+OK"},
        {":FM:INT:FREQ 2e6", kOutOfRange, "Error: -222, Param 0 [0 - 1e+06];+OK"},
        {":FM:DEV 10000001", kOutOfRange, "Error: -222, Param 0 [0 - 1e+07];+OK"},
        {":PM:INT:FREQ -3", kOutOfRange, "Error: -222, Param 0 [0 - 1e+06];+OK"},
        {":PM:DEV 18000.5", kOutOfRange, "Error: -222, Param 0 [0.000000 - 18000.000000];+OK"},
        {":AM:DEPT", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":AM:DEPT NAN", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":FM:DEV 5kHz", "-ERR -138, \"Suffix not allowed\"", "Error: -138, Param 0;+OK"},
        {":AM:SOUR SIDEways", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":FM:SOUR", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":AM", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":FM:STAT MAYBE", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":PM", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
    };
    expectRefusals(cases);
    EXPECT_EQ(ask(":AM?;:AM:SOUR?;:AM:INT:FREQ?;:AM:DEPT?"), "0;INTernal;500;20;+OK");
    EXPECT_EQ(ask(":FM?;:FM:SOUR?;:FM:INT:FREQ?;:FM:DEV?"), "1;INTernal;1000;2000;+OK");
    EXPECT_EQ(ask(":PM?;:PM:INT:FREQ?;:PM:DEV?"), "0;1000;30;+OK");
    EXPECT_EQ(reg(kFmDeviation), fmDeviation);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, 61), "500");
    EXPECT_EQ(stashed(1, 63), "20");
    EXPECT_EQ(stashed(1, 65), "1");
    EXPECT_EQ(stashed(1, 71), "2000");
    EXPECT_EQ(stashed(1, 77), "30");
    EXPECT_EQ(stashed(1, 59), "INTernal");
}

TEST_F(ModulationCommands, OnlyWithTheOutputOn)
{
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nLOGGER_LEVEL: 0\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":OUTP?"), "0;+OK");  // the module starts with the output off
    for (const char* state : {":AM", ":FM", ":PM"}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(ask(std::string(state) + " 1"), kConflict);
        EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, RF output is OFF;+OK");
        EXPECT_EQ(ask(std::string(state) + "?"), "0;+OK");
        EXPECT_EQ(ask(std::string(state) + " 0"), "+OK");  // off is always allowed
    }
    EXPECT_TRUE(m_server.waitForOutput("[:SOURce]:PM[:STATe]: RF output is OFF"));
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, 57), "0");
    expectNoError();

    // Switching the output off stops all three and on again brings none back; their settings stay.
    ASSERT_EQ(ask(":OUTP 1;:AM:DEPT 60;:FM:DEV 4000;:PM:DEV 45;:AM 1;:FM 1;:PM 1"), "+OK");
    ASSERT_EQ(ask(":AM?;:FM?;:PM?"), "1;1;1;+OK");
    EXPECT_EQ(ask(":OUTP 0"), "+OK");
    EXPECT_EQ(ask(":AM?;:FM?;:PM?"), "0;0;0;+OK");
    EXPECT_EQ(ask(":OUTP 1"), "+OK");
    EXPECT_EQ(ask(":AM?;:FM?;:PM?"), "0;0;0;+OK");
    EXPECT_EQ(ask(":AM:DEPT?;:FM:DEV?;:PM:DEV?"), "60;4000;45;+OK");
    EXPECT_EQ(ask(":PM 1"), "+OK");
    EXPECT_EQ(reg(kPmDeviation), 81u);
    expectNoError();
}

TEST_F(ModulationCommands, AmLevelFromTheSampleCalibration)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":OUTP 1;:FREQ 400e6;:AM:DEPT 50"), "+OK");
    // The level AM asks the calibration for: the request plus 6 dB x depth / 100, less the
    // attenuator's 4 dB margin.
    ASSERT_EQ(ask(":POW -1"), "+OK");
    const uint32_t path = reg(kRfPath);
    const uint32_t dsa = reg(kDsaValue);
    ASSERT_EQ(ask(":POW 0"), "+OK");
    const uint32_t plainDsa = reg(kDsaValue);
    const uint32_t plainAmplitude = reg(kDdsAmplitude);

    ASSERT_EQ(ask(":AM 1"), "+OK");
    EXPECT_EQ(reg(kRfPath), path);
    EXPECT_EQ(reg(kDsaSelect), 0u);
    EXPECT_EQ(reg(kDsaValue), dsa);
    EXPECT_EQ(reg(kDdsAmplitude), 4095u);  // the LF DAC table's highest-level end
    EXPECT_EQ(reg(kAmDepth), 8388607u);
    EXPECT_EQ(reg(kAmBand), 0u);
    EXPECT_EQ(reg(kAmRate), 34359u);

    // A level under AM goes through the AM set-up too.
    ASSERT_EQ(ask(":POW -2"), "+OK");
    const uint32_t lowerDsa = reg(kDsaValue);
    EXPECT_EQ(reg(kDdsAmplitude), 4095u);
    // Retuned to MF: AM is calibrated for the new band, its DAC at the highest level (code 0).
    ASSERT_EQ(ask(":FREQ 3e9"), "+OK");
    EXPECT_EQ(ask(":AM?"), "1;+OK");
    EXPECT_EQ(reg(kAmBand), 1u);
    EXPECT_EQ(reg(kDsaSelect), 1u);
    EXPECT_EQ(reg(kDac5405Data), 0u);

    // AM off: the plain level again.
    ASSERT_EQ(ask(":FREQ 400e6;:POW 0;:AM 0"), "+OK");
    EXPECT_EQ(reg(kDsaValue), plainDsa);
    EXPECT_EQ(reg(kDdsAmplitude), plainAmplitude);
    EXPECT_NE(lowerDsa, dsa);
    expectNoError();
}

TEST_F(ModulationCommands, AmWithoutCalibration)
{
    module().sampleCalibration(false);
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nLOGGER_LEVEL: 0\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    drainErrors();  // the power-up recall could not set its level
    ASSERT_EQ(ask(":OUTP 1"), "+OK");
    drainErrors();
    EXPECT_EQ(ask(":AM 1"), kConflict);
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, AM execution failure;+OK");
    EXPECT_TRUE(m_server.waitForOutput("[:SOURce]:AM[:STATe]: Failed to execute AM modulation"));
    EXPECT_TRUE(m_server.waitForOutput("AM calibration data extraction failure"));
    drainErrors();
    EXPECT_EQ(ask(":AM?"), "0;+OK");
    EXPECT_EQ(reg(kAmControl) & 1u, 0u);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, 57), "0");
    // The other two need no calibration; AM's settings are still taken.
    EXPECT_EQ(ask(":FM 1;:PM 1;:AM:DEPT 70"), "+OK");
    EXPECT_EQ(ask(":AM?;:FM?;:PM?;:AM:DEPT?"), "0;1;1;70;+OK");
}

TEST_F(ModulationCommands, RecallBringsThemBackWithTheOutput)
{
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nTEMP_COMP: 0\nPWR_ON_RCL: 1\n");
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":OUTP 1;:AM:SOUR EXT;:FM:DEV 5000;:AM 1;:FM 1;:PM 1"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 2"), "+OK");
    ASSERT_EQ(ask(":AM 0;:FM 0;:PM 0;:AM:SOUR INT;:FM:DEV 1"), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 2"), "+OK");
    EXPECT_EQ(ask(":OUTP?;:AM?;:FM?;:PM?;:AM:SOUR?;:FM:DEV?"), "1;1;1;1;EXTernal;5000;+OK");
    EXPECT_EQ(reg(kAmControl), 3u);
    expectNoError();
}

}  // namespace
}  // namespace bsp_server_test
