// FpgaControl: the DDS driver. Frequency setting, both tuning-word write paths, clock change,
// reset, register initialisation, DAC calibration, amplitude and phase.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "output/clamped_words.h"
#include "output/converter_registers.h"
#include "output/dds_registers.h"
#include "output/wide_math.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {
const char* const kLogSource = "fpga_control";
// Read from the m_config_path folder by initDDS; each usable line holds a DDS register address and
// its data as two hex numbers, such as "0F 0105".
const char* const kDdsInitFile = "dds_initialization.txt";
// Longer lines are cut to this many characters before parsing, so anything past them is ignored.
constexpr size_t kDdsInitLineMax = 63;

// resetDDS holds the reset line high this long; setDdsClk keeps the clock hold asserted for
// kDdsClockSettle after writing the code, then waits kDdsClockRelease after releasing it.
constexpr std::chrono::milliseconds kDdsResetPulse{10};
constexpr std::chrono::milliseconds kDdsClockSettle{15};
constexpr std::chrono::microseconds kDdsClockRelease{1};

constexpr double kLowestFrequencyMhz = 0.009;
constexpr double kHighestFrequencyMhz = 40000;

// The DDS register set-up used when the configuration folder has no file of its own.
constexpr ddsReg initDefault[] = {
    {0x01, 0x0108}, {0x03, 0x0001}, {0x05, 0x0B00}, {0x07, 0x0049}, {0x09, 0x191C}, {0x0B, 0x0000}, {0x0D, 0x2120},
    {0x0F, 0x0105}, {0x0F, 0x0005}, {0x11, 0xAAAA}, {0x13, 0x2AAA}, {0x15, 0xBDE6}, {0x17, 0x574F}, {0x19, 0x2944},
    {0x1B, 0x3A35}, {0x1D, 0x0000}, {0x1F, 0x0000}, {0x21, 0x0000}, {0x23, 0x0000}, {0x25, 0x0000}, {0x27, 0x0000},
    {0x29, 0x0000}, {0x2B, 0x0000}, {0x2D, 0x9999}, {0x2F, 0x1999}, {0x31, 0x0000}, {0x33, 0x0000}, {0x35, 0x0000},
    {0x37, 0x0000}, {0x39, 0x0000}, {0x3B, 0x0000}, {0x3D, 0x0000}, {0x3F, 0x0000}, {0x41, 0x0000}, {0x43, 0x0000},
    {0x45, 0x0000}, {0x47, 0x0000}, {0x49, 0x0000}, {0x4B, 0x0000}, {0x4D, 0x0000}, {0x4F, 0x0000}, {0x51, 0x0000},
    {0x53, 0x0000}, {0x55, 0x0000}, {0x57, 0x0000}, {0x59, 0x0000}, {0x5B, 0x0000}, {0x5D, 0x0000}, {0x5F, 0x0000},
    {0x61, 0x0000}, {0x63, 0x0000}, {0x65, 0x0000}, {0x67, 0x0000}, {0x69, 0x0000}, {0x6B, 0x0000},
};
static_assert(sizeof initDefault / sizeof initDefault[0] == 55, "the DDS set-up has 55 registers");
}  // namespace

// Every delay in this file goes through here, so setting m_sleep replaces each of them.
void FpgaControl::pause(std::chrono::microseconds duration) const
{
    if (m_sleep)
        m_sleep(duration);
    else
        std::this_thread::sleep_for(duration);
}

// Returns null for an index outside 0 to IOEXP_MAX - 1 or an empty slot; callers skip the expander
// access in that case.
IOExpander* FpgaControl::expander(int index) const
{
    return index >= 0 && index < IOEXP_MAX ? m_pExpander[index].get() : nullptr;
}

// Gives 0 when no expander sits at the index; the read call's own result is not checked.
uint8_t FpgaControl::expanderRead(int index, uint8_t reg) const
{
    uint8_t value = 0;
    if (IOExpander* chip = expander(index)) chip->read(reg, value);
    return value;
}

void FpgaControl::setFrequency(double freqMhz, bool directWrite)
{
    // Written in negated form so that NaN is rejected too.
    if (!(freqMhz >= kLowestFrequencyMhz && freqMhz <= kHighestFrequencyMhz)) {
        BSP_LOG(LogLevel_WARN, "Requested frequency: %f is out of range", freqMhz);
        return;
    }
    // With RF off the frequency is only remembered, so a later call can apply it; nothing reaches
    // the hardware.
    if (m_rfOff) {
        BSP_LOG(LogLevel_DEBUG, "RF output is OFF: not applying frequency %f", freqMhz);
        m_curFrequency = freqMhz;
        return;
    }
    // CW word and band lines; below 0.05 MHz the band lines keep their state.
    const auto writePlan = [this, freqMhz](uint32_t& w) {
        // w starts at zero, so the configuration word holds only the fields of this frequency's
        // band.
        const double ddsFreq = calcCWConfReg(freqMhz, w);
        writeReg(fpga_reg::CW_CONFIG, w);
        TopLvlBand band = TopLvlBand_NotSet;
        if (getTopLevelBand(freqMhz, band)) setIOExpBand(band);
        return ddsFreq;
    };
    uint32_t w = 0;
    if (!directWrite) {
        // The FPGA computes the tuning word; clock and modulations stay as they are.
        writeDDSFreq(freqMhz, writePlan(w), w, false);
        BSP_LOG(LogLevel_INFO, "Frequency: %f\n", freqMhz);
        m_curFrequency = freqMhz;
        return;
    }
    // The set is copied first, so exactly the modulations that were running are enabled again
    // after the clock change and the tuning-word write.
    const uint32_t modulations = m_modTracker;
    mod_enable(modulations, false);
    const double ddsFreq = writePlan(w);
    const uint32_t clock = calcDdsClk(ddsFreq);
    // The clock is switched only when its index differs, because setDdsClk pauses 15 ms and runs a
    // DAC calibration.
    if (clock != m_ddsClk) setDdsClk(clock);
    writeDDSFreq(freqMhz, ddsFreq, w, true);
    BSP_LOG(LogLevel_INFO, "Frequency: %f\n", freqMhz);
    m_curFrequency = freqMhz;
    // Output over DDS frequency, the ratio that FM deviation is referred to. For example, 3000 MHz
    // falls in the MF band with top 4000, giving a DDS frequency of 750 and a divider of 4.
    m_fmCtrl.devDivider = ddsFreq != 0 ? freqMhz / ddsFreq : 1.0;
    mod_enable(modulations, true);
    // A running power sweep plays at the new frequency.
    if (m_powerSweepCtrl.enabled) sendSweepPowerList();
}

void FpgaControl::writeDDSFreq(double cwFreqMhz, double ddsFreq, uint32_t cwRegConf, bool directWrite)
{
    // A stored index that cannot be selected falls back to the default clock, 3.0 GHz.
    const double clock = dds_clock::GHZ[m_ddsClk < dds_clock::SELECTABLE ? m_ddsClk : dds_clock::DEFAULT_INDEX];
    writeReg(fpga_reg::DDS_ACCESS_MODE, fpga_reg::DDS_ACCESS_REGISTERS);
    sftw_t ftw;
    // The software path splits FTW, B and A into 16-bit halves, writing the high half first, and
    // commits them with one IO update.
    if (directWrite) {
        calculateFTW(cwFreqMhz, clock, cwRegConf, ftw);
        writeDDSreg(fpga_reg::DDS_FTW_HIGH, ftw.FTW >> 16);
        writeDDSreg(fpga_reg::DDS_FTW_LOW, ftw.FTW & 0xFFFF);
        writeDDSreg(fpga_reg::DDS_B_HIGH, ftw.B >> 16);
        writeDDSreg(fpga_reg::DDS_B_LOW, ftw.B & 0xFFFF);
        writeDDSreg(fpga_reg::DDS_A_HIGH, ftw.A >> 16);
        writeDDSreg(fpga_reg::DDS_A_LOW, ftw.A & 0xFFFF);
        sendIOUpdate();
        BSP_LOG(LogLevel_TRACE, "SW Calc");
    } else {
        // Only B of the older calculation is used here. The FPGA receives the DDS frequency in mHz
        // and floor(2^82 / clock in mHz) as 44-bit values, each split into its low 32 bits and 12
        // masked high bits. For example, 750 MHz at 3.0 GHz gives 7.5e11 and 3e12 mHz.
        calculateFTW_old(ddsFreq, clock, ftw);
        const uint64_t milliHertz = bsp::truncToU64(ddsFreq * 1e9);
        const uint64_t clockMilliHertz = bsp::truncToU64(clock * 1e12);
        const uint64_t scale = bsp::powerOfTwoOver(82, clockMilliHertz);
        writeReg(fpga_reg::DDS_SCALE_LOW, static_cast<uint32_t>(scale));
        writeReg(fpga_reg::DDS_SCALE_HIGH, static_cast<uint32_t>(scale >> 32) & fpga_reg::DDS_HIGH_WORD_MASK);
        writeReg(fpga_reg::DDS_MODULUS_B, ftw.B);
        writeReg(fpga_reg::DDS_FREQ_LOW, static_cast<uint32_t>(milliHertz));
        writeReg(fpga_reg::DDS_FREQ_HIGH, static_cast<uint32_t>(milliHertz >> 32) & fpga_reg::DDS_HIGH_WORD_MASK);
        BSP_LOG(LogLevel_TRACE, "FPGA Calc");
    }
    BSP_LOG(LogLevel_INFO, "DDS Freq: %ff", ddsFreq);
    m_ddsFreq = ddsFreq;
}

void FpgaControl::setDdsClk(uint32_t clk)
{
    // Only indexes 0 and 1 have configuration codes, so 3.3 GHz is refused here.
    if (clk >= dds_clock::SELECTABLE) {
        BSP_LOG(LogLevel_ERROR, "DDS clock index %u cannot be selected", clk);
        return;
    }
    writeReg(fpga_reg::DDS_CLOCK_HOLD, 1);
    if (m_spiMaster)
        m_spiMaster->rmw(fpga_reg::DDS_CLOCK_CONFIG, fpga_reg::DDS_CLOCK_CODE_MASK, dds_clock::CONFIG_CODE[clk]);
    pause(kDdsClockSettle);
    writeReg(fpga_reg::DDS_CLOCK_HOLD, 0);
    pause(kDdsClockRelease);
    m_ddsClk = clk;
    // The DAC is recalibrated after every successful clock change.
    ddsDacCal(1);
}

void FpgaControl::setIOExpBand(TopLvlBand band)
{
    // Band-select codes of LF, MF, HF and VHF, already at bits 1-2.
    static constexpr uint8_t kBandLines[TopLvlBand_Number] = {0x0, 0x4, 0x2, 0x2};
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number) return;
    if (IOExpander* rf = expander(IOEXP_RF)) rf->rmw(IOEXP_REG_OUTPUT, expander_line::RF_BAND_SELECT, kBandLines[band]);
}

void FpgaControl::resetDDS()
{
    IOExpander* dds = expander(IOEXP_DDS);
    if (!dds) return;
    // This write replaces the whole output register rather than masking, so every other output
    // line of this expander is driven low during the pulse and after it.
    dds->write(IOEXP_REG_OUTPUT, expander_line::DDS_RESET);
    pause(kDdsResetPulse);
    dds->write(IOEXP_REG_OUTPUT, 0);
}

int FpgaControl::initDDS()
{
    writeReg(fpga_reg::DDS_ACCESS_MODE, fpga_reg::DDS_ACCESS_REGISTERS);
    const std::string path = m_config_path + "/" + kDdsInitFile;
    std::ifstream file(path);
    // A readable file, even an empty one, replaces the default table completely; the IO update and
    // the DAC calibration follow in both cases, and the result is always 0.
    if (file) {
        std::string line;
        while (std::getline(file, line)) {
            line.resize(std::min(line.size(), kDdsInitLineMax));
            unsigned addr = 0, data = 0;
            // Lines that do not start with two hex numbers are skipped.
            if (std::sscanf(line.c_str(), "%X %X", &addr, &data) != 2) continue;
            BSP_LOG(LogLevel_DEBUG, "DDS INIT:  addr data = %02X %04X", addr, data);
            writeDDSreg(addr, data);
        }
    } else {
        BSP_LOG(LogLevel_ERROR, "ERROR: Failed to open %s file. using defaults", path.c_str());
        for (const ddsReg& reg : initDefault) {
            BSP_LOG(LogLevel_DEBUG, "DDS INIT:  addr data = %02X %04X", reg.addr, reg.data);
            writeDDSreg(reg.addr, reg.data);
        }
    }
    sendIOUpdate();
    ddsDacCal(1);
    BSP_LOG(LogLevel_INFO, "DDS init completed");
    return 0;
}

void FpgaControl::sendIOUpdate()
{
    writeReg(fpga_reg::DDS_IO_UPDATE, 1);
}

void FpgaControl::ddsDacCal(int delay)
{
    // The start code is committed, the wait runs for delay ms (0 when delay is negative), then the
    // end code is committed.
    writeDDSreg(fpga_reg::DDS_DAC_CAL, fpga_reg::DDS_DAC_CAL_START);
    sendIOUpdate();
    pause(std::chrono::milliseconds(delay > 0 ? delay : 0));
    writeDDSreg(fpga_reg::DDS_DAC_CAL, fpga_reg::DDS_DAC_CAL_END);
    sendIOUpdate();
    BSP_LOG(LogLevel_DEBUG, "DDS DAC cal, Delay = %d", delay);
}

void FpgaControl::writeDDSreg(uint32_t addr, uint32_t data)
{
    // The access mode is not set here and nothing is committed; callers select register access
    // first and send an IO update afterwards.
    writeReg(fpga_reg::DDS_REG_WRITE, fpga_reg::ddsRegisterWrite(addr, data));
}

uint32_t FpgaControl::readDDSreg(uint32_t addr)
{
    writeReg(fpga_reg::DDS_ACCESS_MODE, fpga_reg::DDS_ACCESS_REGISTERS);
    // The address goes into bits 8-15, and the same register is then read back.
    writeReg(fpga_reg::DDS_REG_READ, (addr << 8) & 0xFF00);
    return readReg(fpga_reg::DDS_REG_READ);
}

void FpgaControl::writeDDSAmp(uint32_t amp)
{
    // Register access is restored afterwards, so later writeDDSreg calls reach the DDS registers.
    writeReg(fpga_reg::DDS_ACCESS_MODE, fpga_reg::DDS_ACCESS_AMPLITUDE);
    writeReg(fpga_reg::DDS_AMPLITUDE, amp);
    writeReg(fpga_reg::DDS_ACCESS_MODE, fpga_reg::DDS_ACCESS_REGISTERS);
    BSP_LOG(LogLevel_DEBUG, "DDS_AMP: %d", static_cast<int>(amp));
}

void FpgaControl::setPhase(double phase)
{
    // Degrees become a 16-bit fraction of a turn, truncated. For example, 90 gives 16383.75,
    // written as 16383; a negative phase gives 0.
    writeReg(fpga_reg::DDS_PHASE, bsp::truncToU32(phase / 360 * 65535));
    m_curPhase = phase;
}
