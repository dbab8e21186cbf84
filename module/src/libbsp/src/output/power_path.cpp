// FpgaControl: the power path. RF path words per band and page, the output-off switches, the
// step attenuators and the level DACs of each band.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "controller/core_registers.h"
#include "output/clamped_words.h"
#include "output/power_registers.h"

namespace {
const char* const kLogSource = "fpga_control";

// Page codes of each band's field of the RF path word, Page_0 to Page_3.
constexpr uint32_t kLFPowerPath[PowerPath_Number] = {0x5B, 0x5D, 0x6B, 0x6D};
// Each code sits inside RF_PATH_MF_MASK (bits 7-12).
constexpr uint32_t kMFPowerPath[PowerPath_Number] = {0x080, 0x780, 0x1880, 0x1F80};
// Page_0 writes 0, which only clears the HF field; Page_2 sets 0x30000.
constexpr uint32_t kHFPowerPath[PowerPath_Number] = {0x00000, 0x0C000, 0x30000, 0x3C000};
// Each code sits inside RF_PATH_VHF_MASK (bits 21-25).
constexpr uint32_t kVHFPowerPath[PowerPath_Number] = {0x0000000, 0x0C00000, 0x3000000, 0x3C00000};

// DSA select codes of LF, MF and HF.
constexpr uint32_t kDsaSelect[TopLvlBand_VHF] = {0, 1, 2};
// A calibration attenuator index counts half-dB columns, so index 7 means 3.5 dB.
constexpr double kDsaColumnDb = 0.5;  // one calibration column
// The DSA counts quarter-dB steps, so 3.5 dB becomes code 14.
constexpr double kDsaStepsPerDb = 4.0;

// Clears one band's field and writes the page's code into it, leaving the other bands' fields
// unchanged. A page out of range returns the word as it was.
uint32_t pageField(const uint32_t (&codes)[PowerPath_Number], uint32_t mask, uint32_t page, uint32_t word)
{
    if (page >= PowerPath_Number) return word;
    return (word & ~mask) | codes[page];
}

uint32_t vhfDppCode(int32_t dpp)
{
    // Adds the offset and keeps 10 bits, so values wrap modulo 1024. Example: dpp -5 gives 200
    // (0xC8), and dpp 900 gives 1105, which wraps to 81.
    return static_cast<uint32_t>(dpp + fpga_reg::VHF_DPP_OFFSET) & fpga_reg::VHF_DPP_CODE_MASK;
}
}  // namespace

// This and the next three functions each set only their own band's page field of `word`.
uint32_t FpgaControl::setLFPowerPath(uint32_t page, uint32_t word)
{
    return pageField(kLFPowerPath, fpga_reg::RF_PATH_LF_MASK, page, word);
}

uint32_t FpgaControl::setMFPowerPath(uint32_t page, uint32_t word)
{
    return pageField(kMFPowerPath, fpga_reg::RF_PATH_MF_MASK, page, word);
}

uint32_t FpgaControl::setHFPowerPath(uint32_t page, uint32_t word)
{
    return pageField(kHFPowerPath, fpga_reg::RF_PATH_HF_MASK, page, word);
}

uint32_t FpgaControl::setVHFPowerPath(uint32_t page, uint32_t word)
{
    return pageField(kVHFPowerPath, fpga_reg::RF_PATH_VHF_MASK, page, word);
}

uint32_t FpgaControl::setVHFDoublerPowerPath(uint32_t word, bool on)
{
    BSP_LOG(LogLevel_DEBUG, "VHF_Doubler_Power: %s", on ? "enabled" : "disabled");
    // Clears bits 18-20; when on, it sets bits 18 and 19 (0xC0000).
    return (word & ~fpga_reg::RF_PATH_DOUBLER_MASK) | (on ? fpga_reg::RF_PATH_DOUBLER_ON : 0);
}

// Builds the RF path word from RF_PATH_BASE, sets the page field of the chosen band only, and
// enables the doubler only for VHF. Example: HF Page_2 gives 0x48 | 0x30000 = 0x30048. A valid
// band and page never give 0, because the LF field keeps either 0x48 or a nonzero LF code. So 0
// can serve as the failure result.
uint32_t FpgaControl::getPowerPathConfig(TopLvlBand band, PowerPath page)
{
    using Composer = uint32_t (*)(uint32_t, uint32_t);
    // Indexed by band, so the entries must stay in LF, MF, HF, VHF order.
    static constexpr Composer kComposers[TopLvlBand_Number] = {setLFPowerPath, setMFPowerPath, setHFPowerPath,
                                                               setVHFPowerPath};
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number || page < PowerPath_Page_0 || page >= PowerPath_Number) {
        BSP_LOG(LogLevel_ERROR, "%s: Bad power path", "getPowerPathConfig");
        return 0;
    }
    const uint32_t word = kComposers[band](static_cast<uint32_t>(page), fpga_reg::RF_PATH_BASE);
    return setVHFDoublerPowerPath(word, band == TopLvlBand_VHF);
}

bool FpgaControl::setPowerPath(TopLvlBand band, PowerPath page)
{
    uint32_t value = getPowerPathConfig(band, page);
    if (value == 0) return false;
    // The computed word is passed in, so nothing is read back and nothing is written yet. The off
    // switches then survive the path change while the output is off.
    if (m_rfOff) value = turnOffRFPower(false, value);
    // While overheating, every band's amplifier enable is cleared, whatever the page.
    if (m_overHeating) value &= ~fpga_reg::RF_PATH_AMPLIFIERS;
    writeReg(fpga_reg::RF_PATH, value);
    // The band and page are kept so applyOverHeating can rewrite the same path when the amplifier
    // state changes.
    m_pathBand = band;
    m_pathPage = page;
    return true;
}

// A value of 0 means the live register is read first. Example: 0x30048 becomes (0x30048 &
// ~0xC0081) | 0x202000 = 0x232048.
uint32_t FpgaControl::turnOffRFPower(bool write, uint32_t value)
{
    if (value == 0) value = readReg(fpga_reg::RF_PATH);
    const uint32_t off = (value & ~fpga_reg::RF_PATH_OFF_CLEAR) | fpga_reg::RF_PATH_OFF_SET;
    if (write) writeReg(fpga_reg::RF_PATH, off);
    return off;
}

namespace {
// Selects the band's attenuator and writes its code: whole quarter dB, truncated (clamped at 0).
void writeDsa(DalDevice* device, TopLvlBand band, double dB)
{
    // Only LF, MF and HF have names here, which matches the only callers.
    static const char* const kNames[TopLvlBand_VHF] = {"LF", "MF", "HF"};
    // Example: 3.5 dB gives 14, and 0.3 dB (1.2 steps) gives 1.
    const uint32_t code = bsp::truncToU32(dB * kDsaStepsPerDb);
    // Without a device nothing is written, but the line is still logged.
    if (device) {
        // The attenuator is selected first, so the value register lands on that band.
        device->regWrite(fpga_reg::DSA_SELECT, kDsaSelect[band]);
        device->regWrite(fpga_reg::DSA_VALUE, code);
    }
    BSP_LOG(LogLevel_DEBUG, "%s_DSA value: 0x%08X , %f dB", kNames[band], code, dB);
}
}  // namespace

void FpgaControl::setLFDsaAtt(double dB)
{
    writeDsa(m_spiMaster.get(), TopLvlBand_LF, dB);
}

void FpgaControl::setMFDsaAtt(double dB)
{
    writeDsa(m_spiMaster.get(), TopLvlBand_MF, dB);
}

void FpgaControl::setHFDsaAtt(double dB)
{
    writeDsa(m_spiMaster.get(), TopLvlBand_HF, dB);
}

// Both VHF attenuator codes share one register. Example: dpp 10 and 20 give codes 0xD7 and 0xE1,
// written as 0x11000400 | 0xD7 | (0xE1 << 14) = 0x113844D7.
void FpgaControl::setVHFDsaAtt(int16_t dpp1, int16_t dpp2)
{
    const uint32_t code1 = vhfDppCode(dpp1);
    const uint32_t code2 = vhfDppCode(dpp2);
    writeReg(fpga_reg::VHF_ATTENUATORS,
             fpga_reg::VHF_ATTENUATORS_FIXED | code1 | (code2 << fpga_reg::VHF_DPP_SECOND_SHIFT));
    // The logged values are the offset codes, not the dpp values that came in.
    BSP_LOG(LogLevel_DEBUG, "VHF dpp1:%d dpp2:%d", static_cast<int>(code1), static_cast<int>(code2));
}

bool FpgaControl::setDsaAttenuation(TopLvlBand band, const int32_t* idx)
{
    // The unsigned cast turns any negative band into a large value, so one comparison rejects both
    // ends of the range.
    if (static_cast<uint32_t>(band) > TopLvlBand_VHF) {
        BSP_LOG(LogLevel_ERROR, "unsupported band %d", static_cast<int>(band));
        return false;
    }
    // LF, MF and HF use only idx[0], counted in half-dB columns. VHF instead takes both entries
    // unscaled as dpp values.
    const double dB = idx[0] * kDsaColumnDb;
    switch (band) {
    case TopLvlBand_LF:
        setLFDsaAtt(dB);
        break;
    case TopLvlBand_MF:
        setMFDsaAtt(dB);
        break;
    case TopLvlBand_HF:
        setHFDsaAtt(dB);
        break;
    default:
        setVHFDsaAtt(static_cast<int16_t>(idx[0]), static_cast<int16_t>(idx[1]));
        break;
    }
    return true;
}

void FpgaControl::setMFDac(uint32_t code)
{
    // MF is DAC channel 0 and HF is channel 1 of the same converter.
    writeDAC5405(code, 0);
}

void FpgaControl::setHFDac(uint32_t code)
{
    writeDAC5405(code, 1);
}

void FpgaControl::setVHFDac(int32_t dac1, int32_t dac2)
{
    // Each value is written right after its select, so this order decides which DAC receives which
    // value.
    writeReg(fpga_reg::VHF_DAC_SELECT, 1);
    writeReg(fpga_reg::VHF_DAC_VALUE, static_cast<uint32_t>(dac1));
    writeReg(fpga_reg::VHF_DAC_SELECT, 2);
    writeReg(fpga_reg::VHF_DAC_VALUE, static_cast<uint32_t>(dac2));
    BSP_LOG(LogLevel_DEBUG, "%s: dac1=%d, dac2=%d", "setVHFDac", dac1, dac2);
}

// LF has no level DAC; its level goes to the DDS amplitude. Any band other than LF, MF, HF or VHF
// returns false, and writePowerCfg reports that failure.
bool FpgaControl::setDacValue(TopLvlBand band, const int32_t* dac)
{
    switch (band) {
    case TopLvlBand_LF:
        writeDDSAmp(static_cast<uint32_t>(dac[0]));
        return true;
    case TopLvlBand_MF:
        setMFDac(static_cast<uint32_t>(dac[0]));
        return true;
    case TopLvlBand_HF:
        setHFDac(static_cast<uint32_t>(dac[0]));
        return true;
    case TopLvlBand_VHF:
        setVHFDac(dac[0], dac[1]);
        return true;
    default:
        return false;
    }
}
