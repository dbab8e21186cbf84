// FpgaControl: the output level and the RF output state. The level request goes through the
// calibration lookup and is written as power page, attenuators and level DAC.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "calibration/calib_table.h"
#include "flatness/flat_corr.h"
#include "output/dds_registers.h"
#include "output/power_registers.h"

namespace {
const char* const kLogSource = "fpga_control";
}  // namespace

bool FpgaControl::readPowerCfg(PowerCfgIn_t& in, PowerCfgOut_t& out)
{
    float correction = 0.0f;
    if (FlatCorr::getInstance()->correctionDb(in.freqMHz, correction)) {
        in.FCValue = correction;
        BSP_LOG(LogLevel_DEBUG, "%s: Applying FC %f to %f (%f)", "readPowerCfg", in.FCValue, in.powerReq, in.freqMHz);
    }
    out.pwPage = PowerPath_NotSet;
    if (!m_calib || !m_calib->getPowerPath(in, out)) return false;
    BSP_LOG(LogLevel_DEBUG, "freq: %g power: %f band %d page: %d dsa: %d,%d dac: %d,%d at %f\u00b0C", in.freqMHz,
            in.powerReq, in.band, out.pwPage, out.dsaIdx[0], out.dsaIdx[1], out.dacIdx[0], out.dacIdx[1],
            m_calib->sensorTemperature());
    return true;
}

bool FpgaControl::writePowerCfg(TopLvlBand band, PowerCfgOut_t& out)
{
    if (!setPowerPath(band, out.pwPage)) {
        BSP_LOG(LogLevel_WARN, "Failed to set powerpath %d", out.pwPage);
        return false;
    }
    if (!setDsaAttenuation(band, out.dsaIdx)) {
        BSP_LOG(LogLevel_WARN, "Failed to set DSA index %d %d", out.dsaIdx[0], out.dsaIdx[1]);
        return false;
    }
    if (!setDacValue(band, out.dacIdx)) {
        BSP_LOG(LogLevel_WARN, "Failed to set dac index %d", out.dacIdx[0]);
        return false;
    }
    return true;
}

bool FpgaControl::setPower(float dBm)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const bsp::TransferWatch transfers;
    // While AM runs, its set-up writes the level; when that fails AM goes off and the plain
    // level is written.
    const bool viaAm = m_amCtrl.enabled && updateAMProperties(dBm);
    if (!viaAm) {
        if (m_amCtrl.enabled) setAMEnable(false);
        TopLvlBand band = TopLvlBand_NotSet;
        if (!getTopLevelBand(m_curFrequency, band)) return false;
        PowerCfgIn_t in;
        in.band = band;
        in.freqMHz = m_curFrequency;
        in.powerReq = dBm;
        PowerCfgOut_t out;
        if (!readPowerCfg(in, out)) {
            BSP_LOG(LogLevel_WARN, "Failed to get power configuration");
            return false;
        }
        if (!writePowerCfg(band, out)) return false;
    }
    if (transfers.failed()) {
        BSP_LOG(LogLevel_WARN, "level %f not applied: a register transfer failed", dBm);
        return false;
    }
    m_curPower = dBm;
    noteLevelTemperature();
    // A running sweep's steps carry the new level.
    if (m_freqSweepCtrl.enabled) sendSweepFreqList();
    if (m_powerSweepCtrl.enabled) sendSweepPowerList();
    return true;
}

void FpgaControl::setRfOff(bool off)
{
    // The temperature watch writes the level under this lock: it must not land between the
    // off switches below and leave the output on.
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    if (m_rfOff == off) return;
    m_rfOff = off;
    if (!off) {
        setFrequency(m_curFrequency, true);
        setPower(m_curPower);
        BSP_LOG(LogLevel_DEBUG, "RF On");
        return;
    }
    BSP_LOG(LogLevel_DEBUG, "RF Off");
    if (IOExpander* rf = expander(IOEXP_RF)) rf->write(IOEXP_REG_OUTPUT, 0);  // band and DAC lines low
    turnOffRFPower(true, 0);
    if (m_spiMaster) m_spiMaster->rmw(fpga_reg::CW_CONFIG, fpga_reg::CW_TOP_LEVEL_BAND_MASK, 0);
    mod_enable(MOD_ALL, false);
    freqScanlistDisable(true);
    pattScanlistDisable(true);
}
