// FpgaControl: the frequency and power sweeps. Neither has hardware of its own: each becomes a
// step table of the list engine (src/list), built again whenever a parameter of the running
// sweep, the output power or (for the power sweep) the output frequency changes.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "list/list_registers.h"

namespace {

const char* const kLogSource = "fpga_control";

// A sweep has at least its start and its stop.
uint32_t tableSteps(uint32_t numSteps)
{
    return numSteps < 2 ? 2 : numSteps;
}

}  // namespace

bool FpgaControl::storeSweepTable(uint32_t numSteps, double dwellTime, bool running, const SweepPoint& point)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    if (numSteps > FREQ_LIST_MAX_STEPS) {
        BSP_LOG(LogLevel_WARN, "sweep of %u steps does not fit the list table (%u)", numSteps, FREQ_LIST_MAX_STEPS);
        return false;
    }
    // A table a sweep wrote is its own to replace, even one that fills the table; a table the
    // user filled is replaced only as far as the step rule lets step 0 start a new one.
    if (running || m_freqListBySweep) m_freqList.stepsNo = 0;
    for (uint32_t i = 0; i < numSteps; ++i) {
        stStepUpdate_t step{};
        step.stepDwellTime = dwellTime;
        step.step = i;
        step.lastStep = i + 1 == numSteps;
        point(step);
        if (!freqListStepUpdate(step)) {
            BSP_LOG(LogLevel_WARN, "sweep step %u refused: %u steps in the list table", i, m_freqList.stepsNo);
            m_freqListBySweep = i > 0;
            return false;
        }
    }
    m_freqListBySweep = true;
    return true;
}

bool FpgaControl::sendSweepFreqList()
{
    const freqSweepCtrl_t& sweep = m_freqSweepCtrl;
    const uint32_t steps = tableSteps(sweep.numSteps);
    const double stepSize = (sweep.stopFreq - sweep.startFreq) / (steps - 1);
    const float power = m_curPower;
    // Each frequency is the start plus i additions of the step size.
    double scanFreq = sweep.startFreq;
    if (!storeSweepTable(steps, sweep.dwellTime, sweep.enabled, [&](stStepUpdate_t& step) {
            step.freqHz = scanFreq;
            step.power = power;
            scanFreq += stepSize;
        }))
        return false;
    checkFreqListStartStep();
    updateFSWParams();
    return true;
}

bool FpgaControl::sendSweepPowerList()
{
    const powerSweepCtrl_t& sweep = m_powerSweepCtrl;
    const uint32_t steps = tableSteps(sweep.numSteps);
    const float span = sweep.stopPower - sweep.startPower;  // in single precision
    const double stepSize = static_cast<double>(span) / (steps - 1);
    const double hz = m_curFrequency * 1e6;
    double scanPower = sweep.startPower;
    if (!storeSweepTable(steps, sweep.dwellTime, sweep.enabled, [&](stStepUpdate_t& step) {
            step.freqHz = hz;
            step.power = static_cast<float>(scanPower);
            scanPower += stepSize;
        }))
        return false;
    checkFreqListStartStep();
    updatePSWParams();
    return true;
}

void FpgaControl::updateFSWParams()
{
    writeReg(fpga_reg::LIST_START_STEP, 0);
    writeReg(fpga_reg::LIST_REVERSE, 0);
    writeReg(fpga_reg::LIST_DIRECTION, m_freqSweepCtrl.direction ? 1 : 0);
}

void FpgaControl::updatePSWParams()
{
    writeReg(fpga_reg::LIST_START_STEP, 0);
    writeReg(fpga_reg::LIST_REVERSE, 0);
    writeReg(fpga_reg::LIST_DIRECTION, m_powerSweepCtrl.direction ? 1 : 0);
}

void FpgaControl::rebuildRunningSweep(bool& enabled, uint32_t ownBit, bool (FpgaControl::*send)())
{
    if (!enabled) return;
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    if (m_spiMaster) m_spiMaster->clearBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
    if ((this->*send)()) {
        if (m_spiMaster) m_spiMaster->setBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
        return;
    }
    // Never run a table the sweep could not store: the sweep ends stopped.
    BSP_LOG(LogLevel_WARN, "sweep table could not be rebuilt: sweep stopped");
    enabled = false;
    m_listTracker &= ~ownBit;
}

void FpgaControl::setSweepFreqStart(double hz)
{
    setFreqSweepParam(&freqSweepCtrl_t::startFreq, hz);
}

void FpgaControl::setSweepFreqStop(double hz)
{
    setFreqSweepParam(&freqSweepCtrl_t::stopFreq, hz);
}

void FpgaControl::setSweepFreqDwellTime(double seconds)
{
    setFreqSweepParam(&freqSweepCtrl_t::dwellTime, seconds);
}

void FpgaControl::setSweepFreqStepsNumber(uint32_t steps)
{
    setFreqSweepParam(&freqSweepCtrl_t::numSteps, steps);
}

void FpgaControl::setSweepFreqDirection(bool upDown)
{
    m_freqSweepCtrl.direction = upDown;
    if (m_freqSweepCtrl.enabled) writeReg(fpga_reg::LIST_DIRECTION, upDown ? 1 : 0);
}

void FpgaControl::setSweepPowerStart(float dBm)
{
    setPowerSweepParam(&powerSweepCtrl_t::startPower, dBm);
}

void FpgaControl::setSweepPowerStop(float dBm)
{
    setPowerSweepParam(&powerSweepCtrl_t::stopPower, dBm);
}

void FpgaControl::setSweepPowerDwellTime(double seconds)
{
    setPowerSweepParam(&powerSweepCtrl_t::dwellTime, seconds);
}

void FpgaControl::setSweepPowerStepsNumber(uint32_t steps)
{
    setPowerSweepParam(&powerSweepCtrl_t::numSteps, steps);
}

void FpgaControl::setSweepPowerDirection(bool upDown)
{
    m_powerSweepCtrl.direction = upDown;
    if (m_powerSweepCtrl.enabled) writeReg(fpga_reg::LIST_DIRECTION, upDown ? 1 : 0);
}

int FpgaControl::setSweepEnable(bool on, bool& enabled, uint32_t ownBit, const char* name, bool (FpgaControl::*send)(),
                                bool restoreFrequency)
{
    bool change = false;
    const int result = listUserTransition(on, enabled, ownBit, name, change);
    if (!change) return result;
    if (!on) {
        stopListUser(enabled, ownBit, restoreFrequency);
        return ERR_OK;
    }
    // A table that could not be stored whole is never run: the engine would play old steps.
    const bsp::TransferWatch transfers;
    if (!(this->*send)()) return m_freqList.stepsNo >= FREQ_LIST_MAX_STEPS ? ERR_MEMORY : ERR_ERROR;
    freqScanlistDisable(false);
    listEnableAllBands();
    if (m_spiMaster) m_spiMaster->setBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
    if (transfers.failed()) {
        BSP_LOG(LogLevel_WARN, "%s: not started: a register transfer failed", name);
        if (m_spiMaster) m_spiMaster->clearBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
        return ERR_ERROR;
    }
    enabled = true;
    m_listTracker |= ownBit;
    return ERR_OK;
}

int FpgaControl::setSweepFreqEnable(bool on)
{
    return setSweepEnable(on, m_freqSweepCtrl.enabled, LIST_FRSW, "FRSW", &FpgaControl::sendSweepFreqList, true);
}

int FpgaControl::setSweepPowerEnable(bool on)
{
    // The power sweep never moves the frequency.
    return setSweepEnable(on, m_powerSweepCtrl.enabled, LIST_PRSW, "PRSW", &FpgaControl::sendSweepPowerList, false);
}
