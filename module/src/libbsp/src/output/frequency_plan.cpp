// FpgaControl: the frequency plan. Output frequency to CW configuration word, band, DDS clock
// and tuning word; nothing here touches the hardware or a member, so the list engine may plan
// its steps from any thread.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "output/clamped_words.h"
#include "output/dds_registers.h"
#include "output/wide_math.h"

#include <cmath>

namespace {
const char* const kLogSource = "fpga_control";

// Codes of the CW configuration word's fields.
constexpr uint32_t kTopLevelBandCode[TopLvlBand_Number] = {0xF, 0x8, 0x4, 0x0};  // LF, MF, HF, VHF
constexpr uint32_t kPll500_8000BandCode[4] = {0x70, 0xB0, 0x190, 0x380};
constexpr uint32_t kPll5_40BandCode[3] = {0xA000, 0x4800, 0x5000};
constexpr uint32_t kVhfDoublerCode[3] = {0, 1, 3};

constexpr uint32_t TOP_LEVEL_MASK = 0xF;
constexpr uint32_t PLL500_8000_MASK = 0x7F0;       // bits 4-10: D1 - 1 and D2L - 1
constexpr uint32_t DIVIDERS_LOW_MASK = 0x3F0;      // bits 4-9
constexpr uint32_t PLL5_40_BAND0_DIVIDERS = 0x90;  // D1 = 2, D2L = 2
constexpr uint32_t PLL5_40_MASK = 0x1F800;         // bits 11-16
constexpr unsigned HF_DIVIDER_SHIFT = 17;          // bits 17-23
constexpr uint32_t HF_DIVIDER_MASK = 0x7F;
constexpr uint32_t HF_DIVIDER_MIN = 5;
constexpr uint32_t HF_DIVIDER_MAX = 40;
constexpr unsigned MF_BAND_SHIFT = 24;      // bits 24-26
constexpr unsigned HF_BAND_SHIFT = 27;      // bits 27-28
constexpr unsigned VHF_DOUBLER_SHIFT = 29;  // bits 29-30

void replaceField(uint32_t& word, uint32_t mask, uint32_t value)
{
    word = (word & ~mask) | (value & mask);
}

unsigned trailingZeros(uint64_t value)
{
    return static_cast<unsigned>(__builtin_ctzll(value));
}

// Binary greatest common divisor.
uint64_t binaryGcd(uint64_t a, uint64_t b)
{
    if (a == 0) return b;
    if (b == 0) return a;
    const unsigned k = trailingZeros(a | b);
    a >>= trailingZeros(a);
    b >>= trailingZeros(b);
    while (a != b) {
        if (a > b) {
            a -= b;
            a >>= trailingZeros(a);
        } else {
            b -= a;
            b >>= trailingZeros(b);
        }
    }
    return a << k;
}

// Frequencies in whole millihertz, rounded: the plan's resolution. Bounded far above any plan
// value, so the products of the tuning word stay within 64 bits.
constexpr uint64_t kMilliHertzBound = uint64_t{1} << 46;  // about 70 GHz

uint64_t milliHertz(double megaHertz)
{
    const uint64_t value = bsp::truncToU64(std::floor(megaHertz * 1e9 + 0.5));
    return value < kMilliHertzBound ? value : kMilliHertzBound;
}

// |p * k - h * q| for a (semi)convergent h/k of p/q: below q, so the 64-bit wrap of both
// products leaves the difference exact.
uint64_t crossError(uint64_t p, uint64_t q, uint64_t h, uint64_t k)
{
    const int64_t difference = static_cast<int64_t>(p * k - h * q);
    return static_cast<uint64_t>(difference < 0 ? -difference : difference);
}

// The fraction p/q (p < q) as num/den with den at most maxDen: the best rational approximation
// (last convergent or semiconvergent of its continued fraction).
void approximate(uint64_t p, uint64_t q, uint64_t maxDen, uint64_t& num, uint64_t& den)
{
    uint64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    uint64_t x = p, y = q;
    while (y != 0) {
        const uint64_t a = x / y;
        const uint64_t k2 = a * k1 + k0;
        if (a != 0 && (k2 > maxDen || (k2 - k0) / a != k1)) {  // beyond the bound (or wrapped)
            const uint64_t t = (maxDen - k0) / k1;
            const uint64_t hs = h0 + t * h1, ks = k0 + t * k1;
            // The semiconvergent wins when it lies nearer to p/q than the last convergent:
            // error(s) / ks < error(1) / k1.
            if (t > 0 && bsp::productLess(crossError(p, q, hs, ks), k1, crossError(p, q, h1, k1), ks)) {
                h1 = hs;
                k1 = ks;
            }
            break;
        }
        const uint64_t h2 = a * h1 + h0;
        h0 = h1;
        h1 = h2;
        k0 = k1;
        k1 = k2;
        const uint64_t r = x - a * y;
        x = y;
        y = r;
    }
    num = h1;
    den = k1;
}
}  // namespace

void FpgaControl::setTopLVlFreqBand(uint32_t& cwRegConf, TopLvlBand band)
{
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number) return;
    replaceField(cwRegConf, TOP_LEVEL_MASK, kTopLevelBandCode[band]);
}

void FpgaControl::setPLL500_8000MHzFreqBand(uint32_t& cwRegConf, uint32_t band)
{
    if (band >= 4) return;
    replaceField(cwRegConf, PLL500_8000_MASK, kPll500_8000BandCode[band]);
}

void FpgaControl::setMFFreqBand(uint32_t& cwRegConf, uint32_t band)
{
    if (band >= 8) return;
    replaceField(cwRegConf, 0x7u << MF_BAND_SHIFT, (2 * (band % 4) + band / 4) << MF_BAND_SHIFT);
}

void FpgaControl::setPLL5_40FreqBand(uint32_t& cwRegConf, uint32_t band)
{
    if (band >= 3) return;
    replaceField(cwRegConf, PLL5_40_MASK, kPll5_40BandCode[band]);
    replaceField(cwRegConf, DIVIDERS_LOW_MASK, band == 0 ? PLL5_40_BAND0_DIVIDERS : 0);
}

void FpgaControl::setHFFreqBand(uint32_t& cwRegConf, uint32_t band)
{
    if (band >= 4) return;
    replaceField(cwRegConf, 0x3u << HF_BAND_SHIFT, band << HF_BAND_SHIFT);
}

void FpgaControl::setHFDivVal(uint32_t& cwRegConf, uint32_t divider)
{
    BSP_LOG(LogLevel_DEBUG, "PLL_5GHz_40GHz_Divider_Value: %d", static_cast<int>(divider));
    if (divider < HF_DIVIDER_MIN || divider > HF_DIVIDER_MAX) {
        // No word of the plan has such a divider: leave none that looks valid.
        BSP_LOG(LogLevel_ERROR, "Divider Value: %d is out of range", static_cast<int>(divider));
        cwRegConf = 0;
        return;
    }
    replaceField(cwRegConf, HF_DIVIDER_MASK << HF_DIVIDER_SHIFT, divider << HF_DIVIDER_SHIFT);
}

void FpgaControl::setVHFDoublerFreqBand(uint32_t& cwRegConf, uint32_t band)
{
    if (band >= 3) return;
    BSP_LOG(LogLevel_DEBUG, "VHF_Doubler_Freq_Band: %d", static_cast<int>(band));
    replaceField(cwRegConf, 0x3u << VHF_DOUBLER_SHIFT, kVhfDoublerCode[band] << VHF_DOUBLER_SHIFT);
}

double FpgaControl::calcCWConfReg(double freq, uint32_t& w)
{
    if (freq <= 500) {
        setTopLVlFreqBand(w, TopLvlBand_LF);
        return freq;
    }
    // MF: the PLL band halves the DDS frequency per step up.
    const struct {
        double top;
        uint32_t pllBand;
        double subBandSplit;
        double divider;
    } mf[] = {{1000, 0, 750, 1}, {2000, 1, 1500, 2}, {4000, 2, 3000, 4}, {8000, 3, 6000, 8}};
    for (const auto& band : mf) {
        if (!(freq <= band.top)) continue;
        setTopLVlFreqBand(w, TopLvlBand_MF);
        setPLL500_8000MHzFreqBand(w, band.pllBand);
        setMFFreqBand(w, 2 * band.pllBand + (freq <= band.subBandSplit ? 0 : 1));
        return freq / band.divider;
    }
    if (freq <= 20000) {
        const bool low = freq <= 10000;
        const uint32_t divider = 2 * static_cast<uint32_t>(std::ceil(freq / 2000));
        setTopLVlFreqBand(w, TopLvlBand_HF);
        setPLL5_40FreqBand(w, low ? 0 : 1);
        setHFFreqBand(w, low ? 1 : (freq <= 15000 ? 2 : 3));
        setHFDivVal(w, divider);
        return freq / divider;
    }
    const struct {
        double top;
        uint32_t doubler;
        uint32_t divider;
    } vhf[] = {{23000, 0, 12}, {30000, 1, 16}, {40000, 2, 20}};
    for (const auto& band : vhf) {
        if (!(freq <= band.top)) continue;
        setTopLVlFreqBand(w, TopLvlBand_VHF);
        setPLL5_40FreqBand(w, 2);
        setVHFDoublerFreqBand(w, band.doubler);
        setHFDivVal(w, band.divider);
        return freq / band.divider / 2;
    }
    return 0;  // above the plan (or not a number): the word stays as it was
}

bool FpgaControl::getTopLevelBand(double freqMHz, TopLvlBand& bandOut)
{
    bandOut = TopLvlBand_NotSet;
    if (freqMHz >= 0.05 && freqMHz <= 500)
        bandOut = TopLvlBand_LF;
    else if (freqMHz > 500 && freqMHz <= 8000)
        bandOut = TopLvlBand_MF;
    else if (freqMHz > 8000 && freqMHz <= 20000)
        bandOut = TopLvlBand_HF;
    else if (freqMHz > 20000 && freqMHz <= 40000)
        bandOut = TopLvlBand_VHF;
    if (bandOut != TopLvlBand_NotSet) return true;
    BSP_LOG(LogLevel_ERROR, "no band for %f MHz", freqMHz);
    return false;
}

TopLvlBand FpgaControl::getFreqBand(double freqMHz)
{
    TopLvlBand band = TopLvlBand_NotSet;
    getTopLevelBand(freqMHz, band);
    return band;
}

uint32_t FpgaControl::calcDdsClk(double ddsFreq) const
{
    if (!m_ddsClkChangeEna) return dds_clock::DEFAULT_INDEX;
    // A DDS frequency just off a sub-multiple of 3.0 GHz puts a spur in band: take 2.7 GHz.
    const double residue = ddsFreq * std::round(3000.0 / ddsFreq) - 3000.0;
    const bool lowClock = residue != 0.0 && std::fabs(residue) < m_decisionTh;
    BSP_LOG(LogLevel_DEBUG, "upDdsRes = %u downDdsRes = %u ddsFreqResidue = %ff",
            bsp::truncToU32(std::fabs(ddsFreq * std::round(3300.0 / ddsFreq) - 3300.0)),
            bsp::truncToU32(std::fabs(ddsFreq * std::round(2700.0 / ddsFreq) - 2700.0)), std::fabs(residue));
    BSP_LOG(LogLevel_DEBUG, "H2Vaiolation = %d H3Vaiolation = %d ",
            static_cast<int>(std::fabs(3 * ddsFreq - 3000.0) < m_decisionTh),
            static_cast<int>(std::fabs(4 * ddsFreq - 3000.0) < m_decisionTh));
    BSP_LOG(LogLevel_DEBUG, "DDS IBS Vaiolation = %d Decision TH =%ff", lowClock ? 1 : 0, m_decisionTh);
    const uint32_t index = lowClock ? 0 : dds_clock::DEFAULT_INDEX;
    BSP_LOG(LogLevel_DEBUG, "DDSClock = %f", dds_clock::GHZ[index]);
    return index;
}

uint64_t FpgaControl::gcd(uint64_t num_1, uint64_t num_2)
{
    return binaryGcd(num_1, num_2);
}

void FpgaControl::calculateFTW(double cwFreqMhz, double ddsClkGHz, uint32_t w, sftw_t& ftw)
{
    // Exact integers in millihertz: the ratio DDS frequency / clock is M / N, and the tuning
    // word is its 32-bit fixed-point part plus the remainder as A / B.
    const uint32_t d1 = ((w >> 4) & 7) + 1;
    const uint32_t d2l = ((w >> 7) & 7) + 1;
    const uint32_t d2h = (w >> HF_DIVIDER_SHIFT) & HF_DIVIDER_MASK;
    const uint32_t k = cwFreqMhz > 8000 ? d2l * d2h : d2l * d1;
    const uint32_t doubler = cwFreqMhz > 20000 ? 2 : 1;  // the doubler halves D1
    uint64_t m = d1 * milliHertz(cwFreqMhz);
    uint64_t n = milliHertz(ddsClkGHz * 1000) * k * doubler;
    BSP_LOG(LogLevel_DEBUG, "D1 = %f D2L= %f D2H = %f REG_CONF = 0x%08X", static_cast<double>(d1) / doubler,
            static_cast<double>(d2l), static_cast<double>(d2h), w);
    if (n == 0) {
        ftw = sftw_t{};
        BSP_LOG(LogLevel_WARN, "no tuning word for %f MHz at %f GHz", cwFreqMhz, ddsClkGHz);
        return;
    }
    const uint64_t g = binaryGcd(m, n);
    m /= g;
    n /= g;
    uint64_t y = 0;
    bsp::fixedPointFraction(m, n, ftw.FTW, y);
    const uint64_t g2 = binaryGcd(y, n);
    uint64_t a = y / g2, b = n / g2;
    if (b > UINT32_MAX) approximate(a, b, UINT32_MAX, a, b);
    if (a == b) {  // the remainder rounded up to a whole step
        ++ftw.FTW;
        a = 0;
        b = 1;
    }
    ftw.A = static_cast<uint32_t>(a);
    ftw.B = static_cast<uint32_t>(b);
    BSP_LOG(LogLevel_DEBUG, "M = %f N = %f FTW = 0x%08X A = 0x%08X B = 0x%08X", static_cast<double>(m),
            static_cast<double>(n), ftw.FTW, ftw.A, ftw.B);
    BSP_LOG(LogLevel_DEBUG, "GCD = %llu Y = %f", static_cast<unsigned long long>(g), static_cast<double>(y));
}

void FpgaControl::calculateFTW_old(double ddsFreqMhz, double ddsClkGHz, sftw_t& ftw)
{
    const double clock = static_cast<double>(bsp::truncToU64(ddsClkGHz * 1e12));
    ftw.B = bsp::truncToU32(clock / 2048);
    const uint64_t d = bsp::truncToU64(ddsFreqMhz * 1e9);
    ftw.FTW = clock > 0 ? bsp::truncToU32(static_cast<double>(d) * 4294967296.0 / clock) : 0;
    ftw.A = (static_cast<uint32_t>(d) << 21) - ftw.FTW * ftw.B;
    BSP_LOG(LogLevel_DEBUG, "ftw = 0x%08X A = 0x%08X B = 0x%08X", ftw.FTW, ftw.A, ftw.B);
}

stFreqParam_t FpgaControl::getFrequencyParam(double freq) const
{
    stFreqParam_t param;
    uint32_t w = 0;
    const double ddsFreq = calcCWConfReg(freq, w);
    const uint32_t clock = calcDdsClk(ddsFreq);
    sftw_t ftw;
    calculateFTW(freq, dds_clock::GHZ[clock], w, ftw);
    param.cwFreqReg = w;
    param.ftw = ftw.FTW;
    param.modulusA = ftw.A;
    param.modulusB = ftw.B;
    param.ddsClk = clock;
    param.cwClkReg = dds_clock::CONFIG_CODE[clock];
    return param;
}
