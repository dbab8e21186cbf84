/*
 * Checks how the controller turns the customer option text into the option word and the frequency
 * and power limits. It also checks how the fitted options set the fast-switching registers. Each
 * parse starts from the default limits. applyCustomerOptions writes the registers from the options
 * taken at construction together with the UFS_CLK run-time key.
 */
#include "simulated_board.h"

#include "controller/core_registers.h"

using namespace bsp_test;

namespace {

class FpgaOptionsTest : public FpgaFixture {};

// One parse case: the text, the expected option word, and the maximum frequency and minimum power
// the text allows.
struct OptionCase {
    const char* text;  // null: no option text
    uint16_t word;
    double freqMax;
    double powerMin;
};

TEST_F(FpgaOptionsTest, OptionTextTable)
{
    // Fields are comma separated and at most 20 are read, so FS as the twentieth counts and as the
    // twenty-first is ignored. The text is cut at 127 characters, so an FS ending at 127 counts,
    // while one ending at 128 leaves only "F".
    const std::string twentiethIsFs = std::string(19, ',') + "FS";
    const std::string twentyFirstIsFs = std::string(20, ',') + "FS";
    const std::string cutInsideFs = std::string(125, 'X') + ",FS";  // only "F" is within 127
    const std::string fsAtTheCut = std::string(124, 'X') + ",FS";
    // Matching is exact and case sensitive, so "fs" is unknown. "8G" keeps the default word 17,
    // while "20G" and "14G" both give 0x12 and set their own maximum frequency.
    const OptionCase cases[] = {
        {nullptr, 17, 8e9, -30.0},
        {"", 17, 8e9, -30.0},
        {"40G,LP,UFS", 0x313, 40e9, -90.0},
        {"8G,20G", 0x12, 20e9, -30.0},
        {"14G", 0x12, 14e9, -30.0},
        {"fs", 17, 8e9, -30.0},
        {"FS", 0x31, 8e9, -30.0},
        {"FS,", 0x31, 8e9, -30.0},
        {",FS", 0x31, 8e9, -30.0},
        {"PLS,,PAT", 0xD1, 8e9, -30.0},
        {"MOD,XYZ, FS", 0x11, 8e9, -30.0},  // " FS" is not "FS"
        {"8G", 0x11, 8e9, -30.0},
        {twentiethIsFs.c_str(), 0x31, 8e9, -30.0},
        {twentyFirstIsFs.c_str(), 17, 8e9, -30.0},
        {cutInsideFs.c_str(), 17, 8e9, -30.0},
        {fsAtTheCut.c_str(), 0x31, 8e9, -30.0},
    };
    FpgaControl& fpga = build();
    for (const OptionCase& c : cases) {
        const char* name = c.text ? c.text : "(null)";
        // Limits start from the defaults on every call.
        fpga.parseCustomerOptions("40G,LP");
        const options_t options = fpga.parseCustomerOptions(c.text);
        EXPECT_EQ(options.value, c.word) << name;
        EXPECT_EQ(fpga.getFreqMaxSupport(), c.freqMax) << name;
        EXPECT_EQ(fpga.getFreqMinSupport(), 50e3) << name;
        EXPECT_EQ(fpga.getPowMinSupport(), c.powerMin) << name;
        EXPECT_EQ(fpga.getPowMaxSupport(), 20.0) << name;
    }
    // Splits 0x313, the word for "40G,LP,UFS", into its named bit fields.
    options_t options{};
    options.value = 0x313;
    EXPECT_EQ(options.bits.band, 3);
    EXPECT_EQ(options.bits.mod, 1);
    EXPECT_EQ(options.bits.ufs, 1);
    EXPECT_EQ(options.bits.lp, 1);
    EXPECT_EQ(options.bits.fs, 0);
}

TEST_F(FpgaOptionsTest, ConstructionTakesTheOptionTextOfTheDeviceConfiguration)
{
    FpgaControl& fpga = build(BoardFiles().options("40G,UFS"));
    // The options come from the device configuration at construction, without a parse call.
    EXPECT_EQ(fpga.getCustomerOptions().value, 0x113);
    EXPECT_EQ(fpga.getFreqMaxSupport(), 40e9);
}

TEST_F(FpgaOptionsTest, FastSwitchingRegistersFollowTheOptions)
{
    const struct {
        const char* options;
        int ufsClock;
        uint32_t count;    // 0x0002C afterwards
        uint32_t control;  // 0x00028 afterwards (written 0 when an option is fitted)
    } cases[] = {
        {"UFS", 10, 1250, 0}, {"UFS", 19, 1250, 0}, {"UFS", 20, 2500, 0},    {"UFS", 9, 0, 0},
        {"UFS", -25, 0, 0},   {"FS", 30, 0x77, 0},  {"MOD", 30, 0x77, 0x55},
    };
    // UFS writes the count derived from UFS_CLK and clears the control register. FS clears only
    // the control register. MOD leaves both seeded values, 0x77 and 0x55, as they were.
    for (const auto& c : cases) {
        FpgaControl& fpga =
            build(BoardFiles()
                      .registers({{fpga_reg::UFS_CLOCK_COUNT, 0x77}, {fpga_reg::FAST_SWITCH_CTRL, 0x55}})
                      .options(c.options)
                      .runTime("UFS_CLK: " + std::to_string(c.ufsClock) + "\n"));
        EXPECT_TRUE(fpga.applyCustomerOptions());
        EXPECT_EQ(reg(fpga, fpga_reg::UFS_CLOCK_COUNT), c.count) << c.options << " " << c.ufsClock;
        EXPECT_EQ(reg(fpga, fpga_reg::FAST_SWITCH_CTRL), c.control) << c.options << " " << c.ufsClock;
    }
}

}  // namespace
