/*
 * Free functions that forward to the FpgaControl singleton. Callers reach start-up, identity,
 * calibration, options, log level, trigger and reset without the class. Start-up stores the
 * configuration path, then fetches the instance and runs boardInit.
 */
#include "controller_hooks.h"

#include "bsp_types.h"
#include "fpga_control.h"

namespace bsp::controller {

void startUp(const std::string& configPath)
{
    // The path is stored before the instance is fetched and initialised.
    FpgaControl::setInitConfigPath(configPath);
    FpgaControl::getInstance()->boardInit();
}

const char* fpgaVersion()
{
    return FpgaControl::getInstance()->getFPGAVersion();
}

const char* calibrationVersion()
{
    return FpgaControl::getInstance()->updateCalibVersion();
}

bool calibrationValid()
{
    return FpgaControl::getInstance()->CalibCrc32Check();
}

void applyCustomerOptions()
{
    // The controller's result is dropped.
    FpgaControl::getInstance()->applyCustomerOptions();
}

int logLevel()
{
    return FpgaControl::getInstance()->getLogLevel();
}

void setBoardRevision(char revision)
{
    FpgaControl::getInstance()->set_boardRevision(revision);
}

bool boardRevisionMatches()
{
    return FpgaControl::getInstance()->boardRevCheck();
}

bool softwareTrigger()
{
    return FpgaControl::getInstance()->setSWTrigger();
}

void boardReset()
{
    FpgaControl::getInstance()->boardReset();
}

void stopForRecall()
{
    // Disables every modulation, then both the frequency and the pattern scan lists.
    FpgaControl* fpga = FpgaControl::getInstance();
    fpga->mod_enable(MOD_ALL, false);
    fpga->freqScanlistDisable(true);
    fpga->pattScanlistDisable(true);
}

}  // namespace bsp::controller
