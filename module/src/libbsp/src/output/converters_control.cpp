// FpgaControl: reference and system clock lines, ADC and DPP set-up, the AD5405 DAC, the
// delay line and the cached temperature sensor.
#include "bsp/fpga_control.h"
#include "bsp/register_transfers.h"

#include "bsp_log.h"
#include "calibration/calib_table.h"
#include "output/converter_registers.h"

namespace {
const char* const kLogSource = "fpga_control";

constexpr int CLOCK_INTERNAL = 1;
constexpr int CLOCK_EXTERNAL = 2;
constexpr int REFERENCE_OUT_10MHZ = 1;
constexpr int REFERENCE_OUT_100MHZ = 2;

constexpr std::chrono::microseconds kAdcResetHold{100};
constexpr float kTemperatureScale = 32.0f;  // 5 fraction bits
}  // namespace

int FpgaControl::getOscilatorInClk()
{
    const uint8_t lines = expanderRead(IOEXP_CLOCK, IOEXP_REG_INPUT);
    return (lines & expander_line::CLOCK_REFERENCE_IN) == expander_line::CLOCK_REFERENCE_IN ? CLOCK_INTERNAL
                                                                                            : CLOCK_EXTERNAL;
}

void FpgaControl::setOscilatorOutClk(int32_t clkFreq)
{
    if (IOExpander* clock = expander(IOEXP_CLOCK))
        clock->rmw(IOEXP_REG_OUTPUT, expander_line::CLOCK_REFERENCE_OUT,
                   clkFreq == REFERENCE_OUT_100MHZ ? 0 : expander_line::CLOCK_REFERENCE_OUT);
}

int FpgaControl::getOscilatorOutClk()
{
    return (expanderRead(IOEXP_CLOCK, IOEXP_REG_OUTPUT) & expander_line::CLOCK_REFERENCE_OUT) ? REFERENCE_OUT_10MHZ
                                                                                              : REFERENCE_OUT_100MHZ;
}

int FpgaControl::getSystemClkSource()
{
    const uint8_t code = expanderRead(IOEXP_CLOCK, IOEXP_REG_OUTPUT) & expander_line::CLOCK_SYSTEM_SOURCE;
    if (code == expander_line::CLOCK_SYSTEM_EXTERNAL) return CLOCK_EXTERNAL;
    if (code == expander_line::CLOCK_SYSTEM_INTERNAL) return CLOCK_INTERNAL;
    BSP_LOG(LogLevel_WARN, "%s: illegal source %x detected. setting internal", "getSystemClkSource", code);
    setSystemClkSource(CLOCK_INTERNAL);
    return CLOCK_INTERNAL;
}

void FpgaControl::setSystemClkSource(int source)
{
    if (IOExpander* clock = expander(IOEXP_CLOCK))
        clock->rmw(IOEXP_REG_OUTPUT, expander_line::CLOCK_SYSTEM_SOURCE,
                   source == CLOCK_EXTERNAL ? expander_line::CLOCK_SYSTEM_EXTERNAL
                                            : expander_line::CLOCK_SYSTEM_INTERNAL);
}

void FpgaControl::adcInit()
{
    writeReg(fpga_reg::ADC_CONTROL, fpga_reg::ADC_RESET_WORD);
    pause(kAdcResetHold);
    writeReg(fpga_reg::ADC_CONTROL, fpga_reg::ADC_RUN_WORD);
    writeReg(fpga_reg::MOD_CLOCK_SOURCE, 0);
}

void FpgaControl::dppInit()
{
    writeReg(fpga_reg::DPP_SETUP, fpga_reg::DPP_START_WORD);
}

void FpgaControl::writeDAC5405(uint32_t dacVal, uint32_t dacSel)
{
    // Only revision B boards route the channel through the RF expander.
    if (m_boardRevision == 'B') {
        if (IOExpander* rf = expander(IOEXP_RF))
            rf->rmw(IOEXP_REG_OUTPUT, expander_line::RF_DAC5405_LINES,
                    dacSel ? expander_line::RF_DAC5405_CHANNEL_B : expander_line::RF_DAC5405_CHANNEL_A);
    }
    writeReg(fpga_reg::DAC5405_SELECT, dacSel);
    writeReg(fpga_reg::DAC5405_DATA, dacVal);
    BSP_LOG(LogLevel_DEBUG, "Write Dac AD5405 %s 0x%08X", dacSel ? "B: " : "A: ", dacVal);
}

const uint32_t* FpgaControl::readDAC5405(uint32_t dacSel)
{
    writeReg(fpga_reg::DAC5405_SELECT, dacSel);
    writeReg(fpga_reg::DAC5405_READ, 1);
    m_dac5405Readback[0] = readReg(fpga_reg::DAC5405_READBACK0);
    m_dac5405Readback[1] = readReg(fpga_reg::DAC5405_READBACK1);
    return m_dac5405Readback;
}

void FpgaControl::setDelayLine(uint32_t value)
{
    writeReg(fpga_reg::DELAY_LINE, value);
    BSP_LOG(LogLevel_DEBUG, "setDelayLine: 0x%08X", value);
}

void FpgaControl::setTemperatureClock(Clock clock)
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    m_clock = std::move(clock);
    m_tempTimestamp = m_clock ? m_clock() : std::time(nullptr);
}

float FpgaControl::readTemperatureSensor()
{
    std::lock_guard<std::mutex> lock(m_tempMutex);
    const time_t now = m_clock ? m_clock() : std::time(nullptr);
    // At most one sensor access per period, whoever asks; the first call reads it, so nothing
    // answers 0 degrees before the first period has passed.
    if (m_tempRead && now - m_tempTimestamp < m_tempWatchPeriod) return m_periodTemp;
    const bsp::TransferWatch transfers;
    writeReg(fpga_reg::TEMPERATURE_REQUEST, 1);
    const float celsius = static_cast<float>(readReg(fpga_reg::TEMPERATURE)) / kTemperatureScale;
    // A reading that failed is not kept: the next caller asks the sensor again (a query sees
    // its own failure), and the watch goes on from the last good reading.
    if (transfers.failed()) return m_periodTemp;
    m_tempRead = true;
    m_tempTimestamp = now;
    m_periodTemp = celsius;
    // The tables compensate from the last reading, not from their own copy of a start value.
    if (m_calib) m_calib->setSensorTemperature(m_periodTemp);
    return m_periodTemp;
}
