// Output, frequency, power, phase and reference through module_scpi_server on the simulated
// module with the sample calibration: the limits of the fitted options, refused input, the
// output switched on and off, recalls that never switch it on by themselves, the registers a
// level, a frequency and a phase write, an uncalibrated module, and the reference lines.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <cstdint>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace bsp_server_test {
namespace {

// Registers by address as :DEB:REG? takes it (the level registers: bsp_server.h).
constexpr uint32_t kCwWord = 0x2000;
constexpr uint32_t kDdsAmplitude = 0x3020;
constexpr uint32_t kDdsPhase = 0x3024;
constexpr uint32_t kVhfDacSelect = 0x6000;
constexpr uint32_t kVhfDacValue = 0x6004;
constexpr uint32_t kVhfAttenuators = 0xB000;

constexpr uint32_t kPathOffClear = 0xC0081;
constexpr uint32_t kPathOffSet = 0x202000;

class OutputCommands : public BspServer {
protected:
    // Output port of the RF (1) or clock (2) expander.
    std::string expanderOutputs(int expander) { return ask(":DEB:INF:IOEX? " + std::to_string(expander) + ",1"); }
};

TEST_F(OutputCommands, FrequencyLimitsOfTheFittedOptions)
{
    const struct {
        const char* options;
        const char* top;
        const char* aboveTop;
        const char* text;
    } cases[] = {
        {"8G", "8e9", "8000000001", "Error: -222, Param 0 [50000 - 8e+09];+OK"},
        {"20G", "20e9", "20000000001", "Error: -222, Param 0 [50000 - 2e+10];+OK"},
        {"40G,LP", "40e9", "40000000001", "Error: -222, Param 0 [50000 - 4e+10];+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        module().slot('O', c.options);
        ASSERT_TRUE(start());
        EXPECT_EQ(ask(":FREQ 50000"), "+OK");
        EXPECT_EQ(ask(":FREQ?"), "50000;+OK");
        EXPECT_EQ(ask(std::string(":FREQ ") + c.top), "+OK");
        EXPECT_EQ(ask(":SOUR:FREQ 49999"), "-ERR -222, \"Data out of range\"");
        EXPECT_EQ(ask(":SYST:ERR?"), c.text);
        EXPECT_EQ(ask(std::string(":FREQ ") + c.aboveTop), "-ERR -222, \"Data out of range\"");
        EXPECT_EQ(ask(":SYST:ERR?"), c.text);
        EXPECT_EQ(ask(":FREQ?"), std::to_string(static_cast<long long>(std::stod(c.top))) + ";+OK");
        m_server.stop();
    }
}

TEST_F(OutputCommands, PowerLimitsWithAndWithoutLowPower)
{
    module().slot('O', "40G,LP");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":POW -90"), "+OK");
    EXPECT_EQ(ask(":POW?"), "-90;+OK");
    EXPECT_EQ(ask(":POW 20"), "+OK");
    EXPECT_EQ(ask(":POW 20.0000001"), "+OK");  // the same single-precision value as the limit
    EXPECT_EQ(ask(":POW?"), "20;+OK");
    const Refusal lowPower[] = {
        {":POW -90.01", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [-90.000000 - 20.000000];+OK"},
        {":POW 20.01", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [-90.000000 - 20.000000];+OK"},
    };
    expectRefusals(lowPower);
    EXPECT_EQ(ask(":POW?"), "20;+OK");
    m_server.stop();

    module().slot('O', "40G");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":POW -30"), "+OK");
    EXPECT_EQ(ask(":POW?"), "-30;+OK");
    const Refusal standard[] = {
        {":POW -30.01", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [-30.000000 - 20.000000];+OK"},
        {":POW -90", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [-30.000000 - 20.000000];+OK"},
    };
    expectRefusals(standard);
    EXPECT_EQ(ask(":POW?"), "-30;+OK");
}

TEST_F(OutputCommands, BadValuesChangeNothing)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":FREQ 2e9;:POW -5;:PHAS 45;:ROSC:OUTP:FREQ 100e6"), "+OK");
    const uint32_t path = reg(kRfPath);
    const Refusal cases[] = {
        {":FREQ", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":FREQ ten", "-ERR -104, \"Data type error\"", "Error: -104, Param 0;+OK"},
        {":FREQ 1GHz", "-ERR -138, \"Suffix not allowed\"", "Error: -138, Param 0;+OK"},
        {":FREQ NAN", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":POW", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":POW 3dBm", "-ERR -138, \"Suffix not allowed\"", "Error: -138, Param 0;+OK"},
        {":POW INF", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":PHAS", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":PHAS 360.5", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0.000000 - 360.000000];+OK"},
        {":PHAS -1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0.000000 - 360.000000];+OK"},
        {":PHAS NAN", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":ROSC:OUTP:FREQ 50e6", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
        {":ROSC:OUTP:FREQ", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":OUTP", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":OUTP MAYBE", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0;+OK"},
    };
    expectRefusals(cases);
    EXPECT_EQ(ask(":FREQ?;:POW?;:PHAS?;:ROSC:OUTP:FREQ?;:OUTP?"), "2000000000;-5;45;100e6;0;+OK");
    EXPECT_EQ(reg(kRfPath), path);
    EXPECT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "freq"), "2000000000");
    EXPECT_EQ(stashed(1, "power"), "-5");
    EXPECT_EQ(stashed(1, "phase"), "45");
}

TEST_F(OutputCommands, OutputOnAndOff)
{
    ASSERT_TRUE(start());
    // The module starts with the output off: band lines low, path switched off, no CW band.
    // The level the power-up recall set at 1 GHz chose the AD5405's channel A all the same.
    EXPECT_EQ(ask(":OUTP?"), "0;+OK");
    EXPECT_EQ(expanderOutputs(1), "#H40;+OK");
    EXPECT_EQ(reg(kRfPath) & (kPathOffClear | kPathOffSet), kPathOffSet);
    EXPECT_EQ(reg(kCwWord) & 0xF, 0u);

    // Tuned while off: answered and kept, applied at switch-on.
    EXPECT_EQ(ask(":FREQ 3e9"), "+OK");
    EXPECT_EQ(ask(":FREQ?"), "3000000000;+OK");
    EXPECT_EQ(reg(kCwWord) & 0xF, 0u);
    EXPECT_EQ(ask(":OUTP ON"), "+OK");
    EXPECT_EQ(ask(":OUTP?"), "1;+OK");
    EXPECT_EQ(reg(kCwWord), 0x1000198u);
    EXPECT_EQ(expanderOutputs(1), "#H44;+OK");  // MF band lines, AD5405 channel A
    const uint32_t on = reg(kRfPath);
    EXPECT_EQ(on & ~0x1F80u, 0x48u);  // an MF page, no off switches
    expectNoError();

    EXPECT_EQ(ask(":OUTPut:STATe OFF"), "+OK");
    EXPECT_EQ(expanderOutputs(1), "#H0;+OK");
    EXPECT_EQ(reg(kRfPath), (on & ~kPathOffClear) | kPathOffSet);
    EXPECT_EQ(reg(kCwWord), 0x1000190u);

    // Off again runs nothing: a path bit set meanwhile stays.
    ASSERT_EQ(ask(":DEB:REG " + std::to_string(kRfPath) + ",1"), "+OK");
    EXPECT_EQ(ask(":OUTP 0"), "+OK");
    EXPECT_EQ(reg(kRfPath), 1u);
    expectNoError();
}

TEST_F(OutputCommands, RecalledSetupLeavesTheOutputOff)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":FREQ 3e9;:OUTP 1"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "state"), "1");
    EXPECT_EQ(ask(":SYST:SET:REC 1"), "+OK");
    EXPECT_EQ(ask(":OUTP?"), "0;+OK");
    EXPECT_EQ(reg(kCwWord) & 0xF, 0u);
    EXPECT_EQ(ask(":FREQ?"), "3000000000;+OK");
    // At power-up too.
    ASSERT_EQ(ask(":SYST:POW:SET 1"), "+OK");
    ASSERT_TRUE(restart());
    EXPECT_EQ(ask(":OUTP?;:FREQ?"), "0;3000000000;+OK");
    // The stash holds the output as the recall left it, off: the next store saves that.
    ASSERT_EQ(ask(":SYST:SET:STOR 2"), "+OK");
    EXPECT_EQ(stashed(2, "state"), "0");
    m_server.stop();

    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nTEMP_COMP: 0\nPWR_ON_RCL: 1\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":OUTP?"), "1;+OK");  // the power-up setup switched it on
    EXPECT_EQ(reg(kCwWord), 0x1000198u);
    ASSERT_EQ(ask(":OUTP 0"), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 1"), "+OK");
    EXPECT_EQ(ask(":OUTP?"), "1;+OK");
    expectNoError();
}

TEST_F(OutputCommands, RegistersOfFrequencyPowerAndPhase)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":OUTP 1"), "+OK");

    // The sample calibration's answers, band by band.
    const struct {
        const char* message;
        std::vector<std::pair<uint32_t, uint32_t>> registers;
    } cases[] = {
        // LF: page 3, attenuator 0 at column 20 (10 dB, code 40), the level in the DDS amplitude.
        {":FREQ 400e6;:POW 10", {{kRfPath, 0x6D}, {kDsaSelect, 0}, {kDsaValue, 40}, {kDdsAmplitude, 3695}}},
        // MF: page 1, attenuator 1, level DAC on the AD5405's channel A.
        {":FREQ 3e9;:POW -20",
         {{kRfPath, 0x7C8}, {kDsaSelect, 1}, {kDsaValue, 8}, {kDac5405Select, 0}, {kDac5405Data, 200}}},
        // HF: page 3, attenuator 2, channel B.
        {":FREQ 12e9;:POW 0", {{kRfPath, 0x3C048}, {kDsaSelect, 2}, {kDac5405Select, 1}}},
        // VHF: page 1 with the doubler, the attenuator pair (DPP 2 and 2, codes 207), the
        // second of the two DACs written last.
        {":FREQ 30e9;:POW -40",
         {{kRfPath, 0xCC0048},
          {kVhfAttenuators, 0x11000400u | 207u | 207u << 14},
          {kVhfDacSelect, 2},
          {kVhfDacValue, 200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), "+OK");
        for (const auto& [address, value] : c.registers) EXPECT_EQ(reg(address), value) << std::hex << address;
    }

    EXPECT_EQ(ask(":PHAS 90"), "+OK");
    EXPECT_EQ(reg(kDdsPhase), 16383u);  // 90 / 360 * 65535
    EXPECT_EQ(ask(":PHAS?"), "90;+OK");
    expectNoError();
}

TEST_F(OutputCommands, UncalibratedModuleRefusesEveryLevel)
{
    module().sampleCalibration(false);
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nLOGGER_LEVEL: 0\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    // The power-up recall could not set its level.
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, Failed to set power level;+OK");
    expectNoError();
    const uint32_t path = reg(kRfPath);
    EXPECT_EQ(ask(":POW 5"), "-ERR -221, \"Settings conflict\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, Failed to set power level;+OK");
    EXPECT_TRUE(m_server.waitForOutput(":POWer: Failed to set Power level"));
    EXPECT_EQ(ask(":POW?"), "0;+OK");
    EXPECT_EQ(reg(kRfPath), path);
    ASSERT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "power"), "0");
    // A frequency is still set; its level is not.
    EXPECT_EQ(ask(":FREQ 2e9"), "+OK");
    EXPECT_EQ(ask(":FREQ?;:POW?"), "2000000000;0;+OK");
}

TEST_F(OutputCommands, ReferenceOutputAndSource)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":ROSC:OUTP:FREQ?"), "10e6;+OK");
    EXPECT_EQ(expanderOutputs(2), "#H8B;+OK");
    EXPECT_EQ(ask(":ROSC:SOUR?"), "INTernal;+OK");
    EXPECT_EQ(ask(":ROSC:OUTP:FREQ 100e6"), "+OK");
    EXPECT_EQ(ask(":SOURce:ROSCillator:OUTP:FREQuency?"), "100e6;+OK");
    EXPECT_EQ(expanderOutputs(2), "#H89;+OK");  // bit 1 low: 100 MHz
    ASSERT_EQ(ask(":SYST:SET:STOR 3"), "+OK");
    EXPECT_EQ(stashed(3, "frequency"), "100e6");
    EXPECT_EQ(ask(":ROSC:OUTP:FREQ 10e6"), "+OK");
    EXPECT_EQ(expanderOutputs(2), "#H8B;+OK");
    m_server.stop();

    // Reference input lines 4-5 of the clock expander pulled low: an external reference.
    std::string dal = readWholeFile(sourcePath("sim/module/dal_config.txt"));
    const std::string clockExpander = "0x11000/0x21";
    const size_t at = dal.find(clockExpander);
    ASSERT_NE(at, std::string::npos) << dal;
    dal.insert(at + clockExpander.size(), "/0xCF");
    module().dalConfig(dal);
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":ROSC:SOUR?"), "EXTernal;+OK");
}

}  // namespace
}  // namespace bsp_server_test
