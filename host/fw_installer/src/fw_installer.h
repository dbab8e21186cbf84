// The steps of the firmware installer: its log, the host service stop, the release script,
// the reboot and the clean-up of the previous installation. Paths are built-in paths (below
// KAVRI_ROOT in simulation).
#pragma once

#include "datakavri/upgrade_paths.h"

#include <string>

// The device families.
enum eDeviceBoardType : int {
    eDevice_Portable = 0,
    eDevice_Benchtop = 1,
    eDevice_Qtw4000 = 2,
    eDevice_Unknown = 3,
};

// The folder word of each family below the upgrade folder, indexed by eDeviceBoardType.
extern const char* const devTypeStr[eDevice_Unknown];

constexpr const char* UPGRADE_DELETE_MARK_TEXT = "Ready for delete version files after upgrade FW";
constexpr const char* HOST_SERVICE_UNIT = "kavri.service";

// Opens syslog under "kavri_service_log" and logs the start.
void init_upgrade_logger();

// Stops the host service unit; 0 when that succeeded.
int serviceKavrixStartStop();

// Starts the host service unit again after failed installations; 0 when that succeeded.
int serviceKavrixStart();

// Runs the release's "install_release.sh" with the folder (one trailing "/" removed) as its
// argument, then waits; the script's status, 0 for success.
int service_install_release(std::string release);

// Flushes the file systems, waits and reboots. 0 when the reboot was accepted (the host goes
// down), -1 when it failed.
int service_reboot_device();

// The family of this program: eDevice_Portable.
int service_get_device_type();

// Empties the module folder and the family's folder (the folders stay); 0, or -1 when the
// family folder could not be emptied.
int service_delete_prev_fw_version(int device_type);

// The pause of an empty pass and after each script run or clean-up step (2 s;
// KAVRI_TEST_FW_INSTALLER_WAIT_MS in tests).
void pauseBetweenSteps();
