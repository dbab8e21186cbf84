// The one place that may reboot, sync, set the clock, control services, run the root scripts
// in /usr/local/bin and a release's install script, or copy and remove files as root.
//
// Board build (KAVRI_HARDWARE=1): each action runs its command through sudo (the release
// script directly) with an argument vector (never a shell) and is noted in syslog.
//
// Every other build NEVER acts on the machine, whatever the environment says. Each action
// appends one line to $KAVRI_ROOT/var/log/kavri-actions.log:
//     <UTC time> [<pid>] <command the board would run> => <result>
// for example "2026-12-14T08:00:00.123Z [4711] sudo systemctl stop kavrix.service => 0",
// and answers as the simulated board would:
//   - reboot, syncDisks, setClock: succeed and change nothing;
//   - systemctl: keeps a state per unit in $KAVRI_ROOT/var/lib/kavri-sim/units/<unit>
//     ("active" after start and restart, "inactive" after stop; a unit never touched is
//     "inactive"); is-active answers the state with a line end and status 0 when active, 3 if not;
//   - runRootScript: runs $KAVRI_ROOT/usr/local/bin/<name> without sudo when a test put one
//     there (a link there leading out of $KAVRI_ROOT is refused), otherwise succeeds with no output;
//   - runReleaseScript: runs nothing (a release replaces the installed software) and succeeds;
//   - copyFile, removeFile: act without sudo, only on paths inside $KAVRI_ROOT (links at the
//     paths included, where cp or rm would follow them); others are refused;
//   - macAddress: reads $KAVRI_ROOT/sys/class/net/<if>/address (the same file the board reads
//     under /sys).
// Without a KAVRI_ROOT folder (or with KAVRI_ROOT=/) nothing can be recorded, so every action
// fails (-1) with a message on stderr.
//
// Failure injection (simulation only, grammar in sim_env/sim_fail.h): KAVRI_SIM_FAIL entries
// with these areas make the action fail with status 1, or the entry's code (still recorded,
// nothing changed, no output):
//   reboot, sync, clock, systemctl, systemctl:<action>, script, script:<name>, copy, remove, mac
// (the release script counts as script:install_release.sh)
// e.g. KAVRI_SIM_FAIL="systemctl:start,script:mx_get_net_config.sh" or "reboot:*:2" (the
// second reboot of the process).
//
// Results: 0 = success; otherwise the command's exit status (128 + n for signal n) or -1 when
// the action was refused or could not be started.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shellcmd/run_command.h"

namespace kavri::priv {

int reboot();
int syncDisks();

// Local date and time to set, with the fields as people write them (month 1-12, ...).
struct ClockSetting {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// A day the month has (29 February in leap years only), month 1-12, year 1970-2099, hour 0-23,
// minute 0-59.
bool clockSettingValid(const ClockSetting& setting);

// Runs "sudo date MMDDhhmmYYYY". An invalid setting is refused (-1) before anything runs.
int setClock(const ClockSetting& setting);

// action: "start", "stop", "restart" or "is-active"; unit: a unit name such as "kavrix.service"
// (letters, digits and "@._-", not starting with "-"). Anything else is refused (-1).
// `answer` receives what systemctl printed (for is-active: "active\n" or "inactive\n").
int systemctl(const std::string& action, const std::string& unit, std::string* answer = nullptr);

// The root scripts this system runs; `name` is the file name without the folder.
extern const char* const kGetNetConfigScript;   // "mx_get_net_config.sh"
extern const char* const kNetworkConfigScript;  // "mx_kavri_network_config.sh"
extern const char* const kSetHostnameScript;    // "mx_set_hostname.sh"

// Runs "sudo /usr/local/bin/<name> <args...>"; each argument stays one word. A name that is
// not one of the three scripts is refused (-1). `output` receives the standard output (bounded).
int runRootScript(const std::string& name, const std::vector<std::string>& args, std::string* output = nullptr,
                  size_t maxOutput = kDefaultMaxOutput);

extern const char* const kReleaseScript;  // "install_release.sh"

// The release script of a staged host release: "<folder>/install_release.sh <folder>", the
// folder its only argument. The board runs it as given, without sudo (its caller, the firmware
// installer, runs as root). A folder that releaseFolderAcceptable refuses is refused (-1)
// before anything runs.
int runReleaseScript(const std::string& folder);
// Absolute and free of control characters (a NUL included).
bool releaseFolderAcceptable(const std::string& folder);

// "sudo cp [-r] -- source destination" and "sudo rm -f [-r] -- path".
int copyFile(const std::string& source, const std::string& destination, bool recursive = false);
int removeFile(const std::string& path, bool recursive = false);
// Those commands with their words joined by blanks, as the actions log shows them.
std::string copyCommandText(const std::string& source, const std::string& destination, bool recursive = false);
std::string removeCommandText(const std::string& path, bool recursive = false);

// MAC address of a network interface from sysfs ("aa:bb:cc:dd:ee:ff"). False when the interface
// name is not a plain name, the file cannot be read or does not hold six hexadecimal bytes.
bool macAddress(const std::string& interfaceName, std::array<uint8_t, 6>& mac);

}  // namespace kavri::priv
