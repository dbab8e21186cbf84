// What the frame, the common commands and the setup recall ask of the FPGA controller, in one
// place so the frame builds and is tested without the hardware object.
#pragma once

#include <string>

namespace bsp::controller {

// Board start-up over the configuration folder (first get_scpi_bsp_if).
void startUp(const std::string& configPath);
// FPGA version text; "bad fpga!" when the FPGA cannot be used.
const char* fpgaVersion();
// Calibration identity text and whether the calibration tables pass their check.
const char* calibrationVersion();
bool calibrationValid();
void applyCustomerOptions();
int logLevel();
void setBoardRevision(char revision);
bool boardRevisionMatches();
// *TRG: false when the trigger source does not take a software trigger.
bool softwareTrigger();
// *RST
void boardReset();
// Before a stored setup is recalled: modulations off, list and pattern scanning stopped.
void stopForRecall();

}  // namespace bsp::controller
