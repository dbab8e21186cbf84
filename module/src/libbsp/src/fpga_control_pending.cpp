// Operations of FpgaControl whose function groups are not built yet: DDS and frequency plan,
// power path, converters, modulation, frequency list, pulse pattern, calibration tables and
// the temperature watch. Each records its call (pendingCalls) and logs one warning; the issue
// that builds a group replaces its entries here with the real operations.
//
// Until the calibration tables exist there is no CalibTable: the controller's construction
// stops after the options (no compensation, no temperature watch) and levels cannot be set.
#include "fpga_control.h"

#include "bsp_log.h"

namespace {
const char* const kLogSource = "fpga_control";
}

void FpgaControl::recordPending(const char* operation)
{
    // Every *RST passes through here; a server that runs for months must not grow with it.
    constexpr size_t kMaxRecorded = 256;
    if (m_pendingCalls.size() >= kMaxRecorded) m_pendingCalls.erase(m_pendingCalls.begin());
    m_pendingCalls.emplace_back(operation);
    BSP_LOG(LogLevel_WARN, "%s: not available in this build", operation);
}

bool FpgaControl::recallSetup(const char*)
{
    recordPending("recallSetup");
    return false;
}

void FpgaControl::resetDDS()
{
    recordPending("resetDDS");
}

void FpgaControl::setDdsClk(uint32_t)
{
    recordPending("setDdsClk");
}

int FpgaControl::initDDS()
{
    recordPending("initDDS");
    return 0;
}

void FpgaControl::dppInit()
{
    recordPending("dppInit");
}

void FpgaControl::adcInit()
{
    recordPending("adcInit");
}

void FpgaControl::setRfOff(bool off)
{
    recordPending("setRfOff");
    m_rfOff = off;
}

void FpgaControl::mod_enable(uint32_t, bool)
{
    recordPending("mod_enable");
}

void FpgaControl::setAMEnable(bool)
{
    recordPending("setAMEnable");
}

void FpgaControl::setFMEnable(bool)
{
    recordPending("setFMEnable");
}

void FpgaControl::setPMEnable(bool)
{
    recordPending("setPMEnable");
}

void FpgaControl::freqScanlistDisable(bool)
{
    recordPending("freqScanlistDisable");
}

void FpgaControl::pattScanlistDisable(bool)
{
    recordPending("pattScanlistDisable");
}

void FpgaControl::freqListDeleteAll()
{
    recordPending("freqListDeleteAll");
}

void FpgaControl::pulsePatternDeleteAll()
{
    recordPending("pulsePatternDeleteAll");
}

CalibTable* FpgaControl::calibTableInstance(const std::string&, int)
{
    BSP_LOG(LogLevel_WARN, "%s: not available in this build", "CalibTable::getInstance");
    return nullptr;
}

uint32_t FpgaControl::calibTableCrc32(const CalibTable*)
{
    return 0;
}

void FpgaControl::calibSetCompensation(CalibTable*, bool, bool) {}

void FpgaControl::calibRelease(CalibTable*) {}

void FpgaControl::startTemperatureWatch()
{
    recordPending("startTemperatureWatch");
}
