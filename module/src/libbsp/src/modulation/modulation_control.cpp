// FpgaControl: the AM, FM and PM modulators. Each is switched by one enable sequence that
// repeats its set-up, so a modulator switched on again after a retune or an output change
// takes the new carrier; settings made while it is off wait for that set-up.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "calibration/calib_table.h"
#include "modulation/modulation_registers.h"
#include "output/converter_registers.h"

namespace {
const char* const kLogSource = "fpga_control";

// A failed read counts as 0.
bool readBit(DalDevice* device, uint32_t address, uint32_t bit)
{
    // A null device or a failed read both count as off.
    return device && device->getBit(address, bit) != 0;
}

void writeBit(DalDevice* device, uint32_t address, uint32_t bit, bool on)
{
    // With no device, nothing is written. The caller still updates its own state.
    if (!device) return;
    if (on)
        device->setBit(address, bit);
    else
        device->clearBit(address, bit);
}

const char* onOff(bool on)
{
    return on ? "ON" : "OFF";
}
}  // namespace

// Calls the enable functions of the bits set in `modMask`, in the order AM, FM, PM. A mask with no
// modulation bit does nothing.
void FpgaControl::mod_enable(uint32_t modMask, bool enable)
{
    // Fixed indices: a loop index into the table of member functions made the 32-bit ARM
    // build's undefined-behaviour checks report a bad index (it runs correctly as written).
    if (modMask & MOD_AM) (this->*mod_enableFunctions[0])(enable);
    if (modMask & MOD_FM) (this->*mod_enableFunctions[1])(enable);
    if (modMask & MOD_PM) (this->*mod_enableFunctions[2])(enable);
}

// Switches one modulator from both the hardware bit and the stored flag. Switching on runs the
// modulator's set-up before the enable bit is written, and switching off is always allowed.
int FpgaControl::switchModulation(uint32_t modBit, bool enable)
{
    // `enabled` refers to the flag in the chosen modulator's state, so the switch-off lambda and
    // the code below update the right one.
    struct Modulator {
        uint32_t control;
        bool& enabled;
        const char* name;
    };
    // Any bit other than MOD_AM or MOD_FM selects PM.
    const Modulator m = modBit == MOD_AM   ? Modulator{fpga_reg::AM_CONTROL, m_amCtrl.enabled, "AM"}
                        : modBit == MOD_FM ? Modulator{fpga_reg::FM_CONTROL, m_fmCtrl.enabled, "FM"}
                                           : Modulator{fpga_reg::PM_CONTROL, m_pmCtrl.enabled, "PM"};
    DalDevice* device = m_spiMaster.get();
    const bool curState = readBit(device, m.control, fpga_reg::MOD_ENABLE_BIT);
    const auto switchOff = [&] {
        writeBit(device, m.control, fpga_reg::MOD_ENABLE_BIT, false);
        m.enabled = false;
        m_modTracker &= ~modBit;
        updateExternalSourceBit();
    };
    if (!enable) {
        // Only counted as already off when both the hardware bit and the flag are clear. A
        // mismatch goes through switchOff, which clears both.
        if (!curState && !m.enabled) {
            BSP_LOG(LogLevel_INFO, "%s: already %s", m.name, onOff(false));
            return ERR_OK;
        }
        switchOff();
        return ERR_OK;
    }
    // The output state is checked only when switching on.
    if (m_rfOff) {
        BSP_LOG(LogLevel_INFO, "RF is OFF");
        return ERR_RF_OFF;
    }
    // Already on likewise needs both the hardware bit and the flag to be set.
    if (curState && m.enabled) {
        BSP_LOG(LogLevel_INFO, "%s: already %s", m.name, onOff(true));
        return ERR_OK;
    }
    if (modBit == MOD_AM) {
        if (!updateAMProperties(getCurrentPower())) {
            BSP_LOG(LogLevel_WARN, "AM: enable failed. disabling");
            // A failed AM set-up leaves AM fully off: bit cleared, flag cleared, tracker bit
            // cleared.
            switchOff();
            return ERR_ERROR;
        }
    } else if (modBit == MOD_FM) {
        updateFMFrequency();
    } else {
        updatePMFrequency();
    }
    // The enable bit comes after the set-up, so the modulator starts with its new settings.
    writeBit(device, m.control, fpga_reg::MOD_ENABLE_BIT, true);
    m.enabled = true;
    m_modTracker |= modBit;
    // Runs after `enabled` changes, since the shared external bit depends on it.
    updateExternalSourceBit();
    return ERR_OK;
}

void FpgaControl::updateExternalSourceBit()
{
    // Both sources share the bit: it stays set while either of them still uses it.
    const bool external = (m_amCtrl.enabled && m_amCtrl.source) || (m_fmCtrl.enabled && m_fmCtrl.source);
    // PM is not part of this, so it never sets the shared bit.
    writeBit(m_spiMaster.get(), fpga_reg::MOD_CLOCK_SOURCE, fpga_reg::MOD_CLOCK_EXTERNAL_BIT, external);
}

// AM.

int FpgaControl::setAMEnable(bool enable)
{
    return switchModulation(MOD_AM, enable);
}

bool FpgaControl::getAMEnable()
{
    // The flag follows the hardware, so later switches and setters act on the real state.
    m_amCtrl.enabled = readBit(m_spiMaster.get(), fpga_reg::AM_CONTROL, fpga_reg::MOD_ENABLE_BIT);
    return m_amCtrl.enabled;
}

bool FpgaControl::setAMClkSource(int source)
{
    const bool external = source == CLK_SOURCE_EXTERNAL;
    // The choice is stored first, so it is kept even when AM is off or the hardware already
    // matches.
    m_amCtrl.source = external;
    DalDevice* device = m_spiMaster.get();
    // The bit is compared before the enabled check, so a matching bit returns true even while AM
    // is off.
    if (readBit(device, fpga_reg::AM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT) == external) {
        BSP_LOG(LogLevel_INFO, "AM source: already %s", external ? "EXTernal" : "INTeranl");
        return true;
    }
    // While AM is off, the bit is not written. updateAMProperties writes it at the next enable.
    if (!m_amCtrl.enabled) return true;
    writeBit(device, fpga_reg::AM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT, external);
    updateExternalSourceBit();
    // A running AM repeats its set-up with the current power, because the source changes the depth
    // it uses.
    return updateAMProperties(getCurrentPower());
}

int FpgaControl::getAMClkSource()
{
    // The hardware bit is only written while AM runs; until then the choice waits in the member.
    if (m_amCtrl.enabled)
        m_amCtrl.source = readBit(m_spiMaster.get(), fpga_reg::AM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT);
    return m_amCtrl.source ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL;
}

bool FpgaControl::setAMDepth(float depth)
{
    m_amCtrl.depth = depth;
    // While AM is off, only the stored depth changes, and the call reports success.
    return m_amCtrl.enabled ? updateAMProperties(getCurrentPower()) : true;
}

void FpgaControl::setAMFrequency(double hz)
{
    m_amCtrl.frequencyHz = hz;
    // While AM is off, the rate waits for the set-up, which writes it from the stored frequency.
    if (m_amCtrl.enabled) writeReg(fpga_reg::AM_RATE, bsp::modulationRateWord(hz));
}

bool FpgaControl::updateAMProperties(float power)
{
    // The set-up writes the level; the power lock keeps another level writer out meanwhile.
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    // An external source always uses 100% depth. For example, with a stored depth of 30, internal
    // gives 30 and external gives 100.
    const float depth = m_amCtrl.source ? 100.0f : m_amCtrl.depth;
    writeReg(fpga_reg::AM_RATE, bsp::modulationRateWord(m_amCtrl.frequencyHz));
    writeReg(fpga_reg::AM_DEPTH, bsp::amDepthWord(depth));
    TopLvlBand band = TopLvlBand_NotSet;
    getTopLevelBand(m_curFrequency, band);
    writeReg(fpga_reg::AM_BAND, static_cast<uint32_t>(band));

    PowerCfgIn_t in;
    in.band = band;
    in.freqMHz = m_curFrequency;
    in.powerReq = power;
    PowerCfgOut_t out;
    // With no calibration table or a failed lookup, this returns false. The rate, depth and band
    // registers written above stay as they are.
    if (!m_calib || !m_calib->getParamsForAM(in, depth, out)) {
        BSP_LOG(LogLevel_ERROR, "AM calibration data extraction failure");
        return false;
    }
    if (!writePowerCfg(band, out)) {
        BSP_LOG(LogLevel_ERROR, "Failed to write HW calibration values");
        return false;
    }
    BSP_LOG(LogLevel_DEBUG, "AM: depth %.2f band %d path %d dsa %d dac %d", depth, band, out.pwPage, out.dsaIdx[0],
            out.dacIdx[0]);
    // The source bit is written last, and only after the level has been written.
    writeBit(m_spiMaster.get(), fpga_reg::AM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT, m_amCtrl.source);
    return true;
}

// FM.

int FpgaControl::setFMEnable(bool enable)
{
    return switchModulation(MOD_FM, enable);
}

bool FpgaControl::getFMEnable()
{
    m_fmCtrl.enabled = readBit(m_spiMaster.get(), fpga_reg::FM_CONTROL, fpga_reg::MOD_ENABLE_BIT);
    return m_fmCtrl.enabled;
}

void FpgaControl::setFMClkSource(int source)
{
    // The choice is stored. While FM is off, updateFMFrequency writes the bit at the next enable.
    m_fmCtrl.source = source == CLK_SOURCE_EXTERNAL;
    if (!m_fmCtrl.enabled) return;
    writeBit(m_spiMaster.get(), fpga_reg::FM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT, m_fmCtrl.source);
    updateExternalSourceBit();
}

int FpgaControl::getFMClkSource() const
{
    // Answered from the stored choice only.
    return m_fmCtrl.source ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL;
}

void FpgaControl::setFMDeviation(double hz)
{
    m_fmCtrl.deviationHz = hz;
    // No divider before the first full tuning: the deviation waits for it.
    if (m_fmCtrl.enabled && m_fmCtrl.devDivider != 0)
        writeReg(fpga_reg::FM_DEVIATION, bsp::fmDeviationWord(hz, m_fmCtrl.devDivider));
}

void FpgaControl::setFMFrequency(double hz)
{
    m_fmCtrl.frequencyHz = hz;
    if (m_fmCtrl.enabled) writeReg(fpga_reg::FM_RATE, bsp::modulationRateWord(hz));
}

void FpgaControl::updateFMFrequency()
{
    DalDevice* device = m_spiMaster.get();
    // FM pauses while the carrier is retuned.
    const bool curState = readBit(device, fpga_reg::FM_CONTROL, fpga_reg::MOD_ENABLE_BIT);
    // FM is paused only if it was running, and it is re-enabled at the end only in that case.
    if (curState) writeBit(device, fpga_reg::FM_CONTROL, fpga_reg::MOD_ENABLE_BIT, false);
    // The carrier is retuned before the rate and deviation are written. The deviation is written
    // only with a nonzero divider.
    setFrequency(m_curFrequency, false);
    writeReg(fpga_reg::FM_RATE, bsp::modulationRateWord(m_fmCtrl.frequencyHz));
    if (m_fmCtrl.devDivider != 0)
        writeReg(fpga_reg::FM_DEVIATION, bsp::fmDeviationWord(m_fmCtrl.deviationHz, m_fmCtrl.devDivider));
    writeBit(device, fpga_reg::FM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT, m_fmCtrl.source);
    if (curState) writeBit(device, fpga_reg::FM_CONTROL, fpga_reg::MOD_ENABLE_BIT, true);
}

// PM.

int FpgaControl::setPMEnable(bool enable)
{
    return switchModulation(MOD_PM, enable);
}

bool FpgaControl::getPMEnable()
{
    m_pmCtrl.enabled = readBit(m_spiMaster.get(), fpga_reg::PM_CONTROL, fpga_reg::MOD_ENABLE_BIT);
    return m_pmCtrl.enabled;
}

void FpgaControl::setPMDeviation(double degrees)
{
    m_pmCtrl.deviation = degrees;
    // While PM is off, the deviation waits for updatePMFrequency at the next enable.
    if (m_pmCtrl.enabled) writeReg(fpga_reg::PM_DEVIATION, bsp::pmDeviationWord(degrees));
}

void FpgaControl::setPMFrequency(double hz)
{
    m_pmCtrl.frequencyHz = hz;
    // Same as the deviation: the rate reaches the hardware only while PM runs.
    if (m_pmCtrl.enabled) writeReg(fpga_reg::PM_RATE, bsp::modulationRateWord(hz));
}

void FpgaControl::updatePMFrequency()
{
    // The PM set-up writes rate, deviation and the source bit without pausing the modulator or
    // retuning the carrier.
    writeReg(fpga_reg::PM_RATE, bsp::modulationRateWord(m_pmCtrl.frequencyHz));
    writeReg(fpga_reg::PM_DEVIATION, bsp::pmDeviationWord(m_pmCtrl.deviation));
    writeBit(m_spiMaster.get(), fpga_reg::PM_CONTROL, fpga_reg::MOD_EXTERNAL_BIT, m_pmCtrl.source);
}
