// Simulation plumbing shared by every program: where built-in paths live, whether
// the module programs run simulated, which network destinations may be contacted,
// and the syslog mirror that tests read. Failures on request: sim_env/sim_fail.h.
//
// Environment:
//   KAVRI_ROOT            folder under which every built-in absolute path is taken
//   KAVRI_SIMULATION=1    module programs run as in their simulation mode; servers bind loopback
//   KAVRI_MODULE_SUBNET   "<a>.<b>" prefix of module addresses (default "192.168")
// In a build without KAVRI_HARDWARE, built-in paths exist only under KAVRI_ROOT and only
// 127.0.0.0/8 may be contacted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kavri {

// True in the board build, where privileged actions and real paths are allowed.
bool hardwareBuild();

// KAVRI_SIMULATION is set to "1".
bool simulationMode();

// $KAVRI_ROOT, or empty when unset.
std::string kavriRoot();

// Maps a path the programs have built in ("/home/kavri/...", "/run/kavri", "/dev/spidev0.0")
// to where it lives now: below KAVRI_ROOT when set. Without KAVRI_ROOT the hardware build
// uses the path itself and a simulation build answers an empty string, which opens nothing.
// Paths a user gives (arguments, KAVRIX_PATH) must not go through here.
std::string builtinPath(std::string_view absolutePath);

// For programs that need built-in paths: false (with a message on stderr) when this
// build may not use real paths and KAVRI_ROOT is unset.
bool requireRoot(const char* programName);

// "<subnet>" of module addresses: KAVRI_MODULE_SUBNET or "192.168".
std::string moduleSubnet();

// Address of module n (1..4): "<subnet>.(6+n).1".
std::string moduleAddress(int moduleNumber);

// Address the host's servers bind in simulation: "<subnet>.0.1".
std::string hostAddress();

// Loopback guard. An IPv4 destination (network byte order) may be contacted: always in
// the hardware build, otherwise only inside 127.0.0.0/8. On refusal `why` gets a message.
bool destinationAllowed(uint32_t addressNetworkOrder, std::string* why = nullptr);
bool destinationAllowed(const std::string& dottedAddress, std::string* why = nullptr);

// syslog(3) plus, when KAVRI_ROOT is set, one appended line in $KAVRI_ROOT/var/log/syslog
// (bounded as a board's logs: past 1 MiB it moves to syslog.1, three backups kept). A
// simulation build with KAVRI_ROOT set calls syslog(3) only while a daemon listens at
// /dev/log (looked for again every 30 s): the mirror has the line.
void syslogMirror(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace kavri

// 1 while a syslog daemon takes lines at /dev/log. A test program that takes syslog(3) over
// defines it to answer 1, so its lines still reach it.
extern "C" int kavri_syslog_daemon_listens(void);
