// The frequency plan without hardware: CW configuration word, band, DDS clock and tuning word.
#include "simulated_board.h"

#include "output/clamped_words.h"
#include "output/wide_math.h"

#include <cmath>
#include <limits>

using namespace bsp_test;

namespace {

// Tests FpgaControl's static frequency-plan helpers without hardware. calcCWConfReg turns a
// frequency in MHz into the CW configuration word and the DDS frequency, getTopLevelBand and
// getFreqBand pick the band, and the field setters edit single fields of that word. calculateFTW
// takes the word calcCWConfReg produced and derives the tuning word and modulus, and
// calculateFTW_old derives them for the FPGA-computed path. calcDdsClk and getFrequencyParam are
// called on a SimulatedBoard, where the clock choice can be switched by ddsClk_ChangeEnable or a
// run-time key. The last tests cover gcd, the clamped double-to-unsigned conversions and the wide
// products and quotients.
struct PlanCase {
    double freqMhz;
    uint32_t cwWord;
    double ddsFreq;
    TopLvlBand band;
};

TEST(FrequencyPlan, CwWordDdsFrequencyAndBandAtTheBandEdges)
{
    // LF runs up to 500 MHz, MF above that to 8000, HF to 20000 and VHF to 40000. The DDS
    // frequency is the output divided down: 1500 → 750, 8000 → 1000, 15000 → 937.5, 30000 → 937.5.
    const PlanCase cases[] = {
        {0.009, 0xF, 0.009, TopLvlBand_NotSet},  // LF code, but no band lines below 0.05 MHz
        {0.0499, 0xF, 0.0499, TopLvlBand_NotSet},
        {0.05, 0xF, 0.05, TopLvlBand_LF},
        {500, 0xF, 500, TopLvlBand_LF},
        {500.000001, 0x00000078, 500.000001, TopLvlBand_MF},  // PLL band 0, MF sub-band 0
        {750, 0x00000078, 750, TopLvlBand_MF},
        {1000, 0x02000078, 1000, TopLvlBand_MF},  // MF sub-band 1 (field 2)
        {1500, 0x040000B8, 750, TopLvlBand_MF},
        {3000.5, 0x03000198, 750.125, TopLvlBand_MF},                 // sub-band 5 (field 3)
        {8000, 0x07000388, 1000, TopLvlBand_MF},                      // PLL band 3, sub-band 7
        {8000.001, 0x0814A094, 800.0001, TopLvlBand_HF},              // D2H 10, HF sub-band 1, D1 = D2L = 2
        {15000, 0x10204804, 937.5, TopLvlBand_HF},                    // D2H 16, sub-band 2
        {20000, 0x18284804, 1000, TopLvlBand_HF},                     // D2H 20, sub-band 3
        {20000.001, 0x00185000, 20000.001 / 12 / 2, TopLvlBand_VHF},  // doubler band 0, D2H 12
        {30000, 0x20205000, 937.5, TopLvlBand_VHF},                   // doubler band 1 (field 1), D2H 16
        {40000, 0x60285000, 1000, TopLvlBand_VHF},                    // doubler band 2 (field 3), D2H 20
    };
    for (const PlanCase& c : cases) {
        uint32_t w = 0;
        EXPECT_DOUBLE_EQ(FpgaControl::calcCWConfReg(c.freqMhz, w), c.ddsFreq) << c.freqMhz;
        EXPECT_EQ(w, c.cwWord) << std::hex << c.freqMhz << " gives 0x" << w;
        // The band starts as TopLvlBand_Number so that the test can see the call itself store
        // NotSet when it returns false.
        TopLvlBand band = TopLvlBand_Number;
        EXPECT_EQ(FpgaControl::getTopLevelBand(c.freqMhz, band), c.band != TopLvlBand_NotSet) << c.freqMhz;
        EXPECT_EQ(band, c.band) << c.freqMhz;
        EXPECT_EQ(FpgaControl::getFreqBand(c.freqMhz), c.band) << c.freqMhz;
    }
}

TEST(FrequencyPlan, AboveThePlanTheWordStaysAsItWas)
{
    // Above 40000 MHz and for NaN the result is 0 and the word keeps its old value, but the band
    // is still reset to NotSet.
    for (double freq : {40000.001, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
        uint32_t w = 0x12345678;
        EXPECT_EQ(FpgaControl::calcCWConfReg(freq, w), 0.0) << freq;
        EXPECT_EQ(w, 0x12345678u) << freq;
        TopLvlBand band = TopLvlBand_LF;
        EXPECT_FALSE(FpgaControl::getTopLevelBand(freq, band));
        EXPECT_EQ(band, TopLvlBand_NotSet);
    }
}

TEST(FrequencyPlan, FieldSettersKeepTheOtherBits)
{
    uint32_t w = 0xFFFFFFFF;
    // VHF clears the low 4 bits of an all-ones word.
    FpgaControl::setTopLVlFreqBand(w, TopLvlBand_VHF);
    EXPECT_EQ(w, 0xFFFFFFF0u);
    // MF band 4 becomes value 1 in the field from bit 24: 0xFFFFFFF0 → 0xF9FFFFF0.
    FpgaControl::setMFFreqBand(w, 4);  // field 1
    EXPECT_EQ(w, 0xF9FFFFF0u);
    FpgaControl::setPLL5_40FreqBand(w, 0);  // also D1 = D2L = 2
    EXPECT_EQ(w, 0xF9FEA490u);
    uint32_t z = 0;
    FpgaControl::setPLL5_40FreqBand(z, 1);
    EXPECT_EQ(z, 0x4800u);
    FpgaControl::setHFDivVal(z, 40);
    EXPECT_EQ(z, 0x4800u | 40u << 17);
    // An unknown doubler band and NotSet leave the word unchanged.
    FpgaControl::setVHFDoublerFreqBand(z, 3);  // no such band
    FpgaControl::setTopLVlFreqBand(z, TopLvlBand_NotSet);
    EXPECT_EQ(z, 0x4800u | 40u << 17);
    // A divider outside 5..40 zeroes the whole word rather than only its field.
    for (uint32_t divider : {4u, 41u}) {  // outside 5..40: no word at all
        uint32_t word = 0x4800;
        FpgaControl::setHFDivVal(word, divider);
        EXPECT_EQ(word, 0u) << divider;
    }
    uint32_t lowest = 0;
    FpgaControl::setHFDivVal(lowest, 5);
    EXPECT_EQ(lowest, 5u << 17);
}

struct ClockCase {
    double ddsFreq;
    bool changeEnabled;
    uint32_t clock;
};

TEST(FrequencyPlan, DdsClockChoice)
{
    bsp_test::SimulatedBoard board;
    FpgaControl& fpga = board.build();
    // Clock 0 is 2.7 GHz and clock 1 is 3.0 GHz. In these cases 0 comes only for the negative
    // residues (740 and 999), and only while the change is enabled; a DDS frequency of 0 gives 1.
    const ClockCase cases[] = {
        {740, true, 0},   // residue -40: 2.7 GHz
        {750, true, 1},   // divides 3000
        {800, true, 1},   // residue 200
        {1000, true, 1},  // divides 3000
        {999, true, 0},   // residue -3
        {1100, true, 1},  // residue 300
        {740, false, 1},  // the clock change is off
        {999, false, 1}, {0, true, 1},
    };
    for (const ClockCase& c : cases) {
        // The enable setting persists between calls, so each case sets it again.
        fpga.ddsClk_ChangeEnable(c.changeEnabled);
        EXPECT_EQ(fpga.calcDdsClk(c.ddsFreq), c.clock) << c.ddsFreq << " change " << c.changeEnabled;
    }
}

TEST(FrequencyPlan, ClockChangeOffByTheRunTimeKey)
{
    bsp_test::SimulatedBoard board;
    FpgaControl& fpga = board.build(BoardFiles().runTime("DDSCLK_CHANGE: 0\n"));
    // DDSCLK_CHANGE: 0 disables the change, so 740 stays on clock 1 in both calls.
    EXPECT_EQ(fpga.calcDdsClk(740), 1u);
    EXPECT_EQ(fpga.getFrequencyParam(740).ddsClk, 1u);
}

struct TuningCase {
    double freqMhz;
    double clockGHz;
    uint32_t ftw;
    uint32_t a;
    uint32_t b;
};

TEST(FrequencyPlan, TuningWordIsExact)
{
    // The FTW is the fraction DDS frequency / clock × 2^32, and A/B is what is left over. 1000 /
    // 3000 = 1/3 gives 0x55555555 with 1/3; 750 / 3000 = 1/4 gives 2^30 exactly with 0/1.
    const TuningCase cases[] = {
        {1000, 3.0, 1431655765, 1, 3},  // one third
        {750, 3.0, 1073741824, 0, 1},   // a quarter, exactly
        {40000, 3.0, 1431655765, 1, 3},
        {8000.001, 3.0, 1145324755, 33769, 78125},
        {20000.001, 3.0, 1193046530, 35786, 46875},
        {740, 2.7, 1177139184, 112, 135},
        {1000.000000001, 3.0, 715827882, 488805538, 732421875},  // one millihertz above 1 GHz: PLL band 1
        // The exact modulus would exceed 32 bits: its best approximation.
        {39960.000000001, 2.7, 1589137899, 1968699719, 3785671480u},
    };
    for (const TuningCase& c : cases) {
        uint32_t w = 0;
        // The word is computed first because calculateFTW takes its divider from the word.
        FpgaControl::calcCWConfReg(c.freqMhz, w);
        sftw_t ftw;
        FpgaControl::calculateFTW(c.freqMhz, c.clockGHz, w, ftw);
        EXPECT_EQ(ftw.FTW, c.ftw) << c.freqMhz;
        EXPECT_EQ(ftw.A, c.a) << c.freqMhz;
        EXPECT_EQ(ftw.B, c.b) << c.freqMhz;
    }
}

TEST(FrequencyPlan, TuningWordWithoutDividerIsZero)
{
    // Starting every field at 7 shows that all three are overwritten, to 0, 0 and 1.
    sftw_t ftw{7, 7, 7};
    FpgaControl::calculateFTW(9000, 3.0, 0, ftw);  // an HF frequency over an empty word
    EXPECT_EQ(ftw.FTW, 0u);
    EXPECT_EQ(ftw.A, 0u);
    EXPECT_EQ(ftw.B, 1u);
}

TEST(FrequencyPlan, FpgaComputedPathModulus)
{
    sftw_t ftw;
    FpgaControl::calculateFTW_old(1000, 3.0, ftw);
    // This is the value that DdsControlTest expects in DDS_MODULUS_B on the FPGA-computed path.
    EXPECT_EQ(ftw.B, 1464843750u);  // 3e12 / 2048
    EXPECT_EQ(ftw.FTW, 1431655765u);
    FpgaControl::calculateFTW_old(-5, 3.0, ftw);  // clamped, never undefined
    EXPECT_EQ(ftw.FTW, 0u);
}

TEST(FrequencyPlan, GreatestCommonDivisor)
{
    const struct {
        uint64_t a, b, gcd;
    } cases[] = {{0, 0, 0},
                 {0, 9, 9},
                 {12, 0, 12},
                 {12, 18, 6},
                 {1u << 20, 3u << 10, 1u << 10},
                 {17, 5, 1},
                 {UINT64_MAX, UINT64_MAX, UINT64_MAX},
                 {8000000000000, 24000000000000, 8000000000000}};
    for (const auto& c : cases) EXPECT_EQ(FpgaControl::gcd(c.a, c.b), c.gcd) << c.a << " " << c.b;
}

TEST(FrequencyPlan, ParametersOfAListStep)
{
    bsp_test::SimulatedBoard board;
    FpgaControl& fpga = board.build();
    const stFreqParam_t low = fpga.getFrequencyParam(740);
    // 740 MHz selects 2.7 GHz (clock 0, clock register 0x44), with the same FTW, A and B as the
    // direct path writes in DdsControlTest.
    EXPECT_EQ(low.cwFreqReg, 0x78u);
    EXPECT_EQ(low.ddsClk, 0u);
    EXPECT_EQ(low.cwClkReg, 0x44u);
    EXPECT_EQ(low.ftw, 1177139184u);
    EXPECT_EQ(low.modulusA, 112u);
    EXPECT_EQ(low.modulusB, 135u);
    const stFreqParam_t high = fpga.getFrequencyParam(1000);
    // 1000 MHz stays on 3.0 GHz, with 0xB0 and modulus B 3.
    EXPECT_EQ(high.ddsClk, 1u);
    EXPECT_EQ(high.cwClkReg, 0xB0u);
    EXPECT_EQ(high.modulusB, 3u);
}

TEST(ClampedWords, DoublesToUnsigned)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        uint32_t u32;
        uint64_t u64;
    } cases[] = {{-10, 0, 0},
                 {-0.5, 0, 0},
                 {nan, 0, 0},
                 {0.9, 0, 0},
                 {32767.5, 32767, 32767},
                 {4294967295.0, UINT32_MAX, 4294967295u},
                 {5e9, UINT32_MAX, 5000000000u},
                 {1e30, UINT32_MAX, UINT64_MAX},
                 {inf, UINT32_MAX, UINT64_MAX}};
    for (const auto& c : cases) {
        EXPECT_EQ(bsp::truncToU32(c.value), c.u32) << c.value;
        EXPECT_EQ(bsp::truncToU64(c.value), c.u64) << c.value;
    }
}

TEST(WideMath, ProductsAndQuotientsBeyond64Bits)
{
    // productLess compares a×b with c×d at full width: (2^64-1)(2^64-2) < (2^64-1)^2, and 3×2^31 =
    // 6×2^30 is not less.
    EXPECT_TRUE(bsp::productLess(UINT64_MAX, UINT64_MAX - 1, UINT64_MAX, UINT64_MAX));
    EXPECT_FALSE(bsp::productLess(UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX));
    EXPECT_TRUE(bsp::productLess(uint64_t{1} << 40, uint64_t{1} << 40, (uint64_t{1} << 40) + 1, uint64_t{1} << 40));
    EXPECT_FALSE(bsp::productLess(3, 1u << 31, 1, 6u << 30));  // equal

    // powerOfTwoOver gives floor(2^n / d); it gives 0 when the result would not fit in 64 bits or
    // d is 0.
    EXPECT_EQ(bsp::powerOfTwoOver(82, 3000000000000), 0x1774CCAC3D3u);
    EXPECT_EQ(bsp::powerOfTwoOver(63, 1), uint64_t{1} << 63);
    EXPECT_EQ(bsp::powerOfTwoOver(64, 1), 0u);  // does not fit
    EXPECT_EQ(bsp::powerOfTwoOver(82, 0), 0u);

    uint32_t fraction = 7;
    uint64_t remainder = 7;
    // 7 mod 3 = 1; 1 × 2^32 / 3 = 1431655765 = 0x55555555 with remainder 1. A zero denominator
    // gives 0 for both.
    bsp::fixedPointFraction(7, 3, fraction, remainder);  // 2 1/3: the whole part is dropped
    EXPECT_EQ(fraction, 0x55555555u);
    EXPECT_EQ(remainder, 1u);
    bsp::fixedPointFraction(1, 0, fraction, remainder);
    EXPECT_EQ(fraction, 0u);
    EXPECT_EQ(remainder, 0u);
}

}  // namespace
