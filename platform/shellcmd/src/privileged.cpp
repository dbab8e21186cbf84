/*
 * Carries out the privileged actions (reboot, sync, clock, services, root scripts, the release
 * script, file copy and removal) and reads a MAC address from sysfs. Each action builds its sudo
 * argument vector first, so that refusals, logs and records all show the same text. An invalid
 * request goes to refuse. A board build runs the vector through runOnBoard, which also notes it in
 * syslog. A simulation build either reports a result through simulate or runs the command without
 * sudo, confined to KAVRI_ROOT. simFailure lets a test inject a failure for each action. When
 * recording the action fails, the result becomes -1.
 */
#include "shellcmd/privileged.h"

#include "action_record.h"
#include "exec_capture.h"
#include "sim_board.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace kavri::priv {

const char* const kGetNetConfigScript = "mx_get_net_config.sh";
const char* const kNetworkConfigScript = "mx_kavri_network_config.sh";
const char* const kSetHostnameScript = "mx_set_hostname.sh";
const char* const kReleaseScript = "install_release.sh";

namespace {

constexpr const char* kScriptFolder = "/usr/local/bin/";
// The code an injected failure returns when the test gave no code of its own.
constexpr int kInjectedFailure = 1;

// Board build: runs the command and notes it in syslog.
int runOnBoard(const std::vector<std::string>& command, std::string* output, size_t maxOutput)
{
    // No time limit is passed, so a board action waits until the program ends.
    const int result = detail::execCapture(command, output, maxOutput);
    syslogMirror(LOG_NOTICE, "privileged action: %s => %d", detail::commandText(command).c_str(), result);
    return result;
}

// Simulation: an action that changes nothing answers success unless a test asked for a failure.
int simulate(const std::vector<std::string>& command, const SimFailure& failure)
{
    const int result = failure ? failure.codeOr(kInjectedFailure) : 0;
    // A failed record turns even a simulated success into -1.
    if (!detail::recordAction(command, result, failure ? "injected failure" : "")) return -1;
    return result;
}

// Always returns -1. On the board the refusal goes only to stderr; a simulation build also records
// it.
int refuse(const std::vector<std::string>& command, const char* why)
{
    std::fprintf(stderr, "kavri: privileged action refused (%s): %s\n", why, detail::commandText(command).c_str());
    if (!hardwareBuild()) detail::recordAction(command, -1, std::string("refused: ") + why);
    return -1;
}

bool validUnitName(const std::string& unit)
{
    if (unit.empty() || unit.size() > 255 || unit.front() == '-' || unit.front() == '.') return false;
    for (unsigned char c : unit) {
        if (!std::isalnum(c) && c != '@' && c != '.' && c != '_' && c != '-') return false;
    }
    return true;
}

bool knownScript(const std::string& name)
{
    // install_release.sh is not listed here; it runs only through runReleaseScript.
    return name == kGetNetConfigScript || name == kNetworkConfigScript || name == kSetHostnameScript;
}

bool executableFile(const std::string& path)
{
    struct stat info {};
    // stat follows links, so a link to an executable regular file also passes.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// "sudo cp" and "sudo rm": the simulated board runs them without sudo, inside KAVRI_ROOT only.
// `paths` are the paths the command acts on, each with whether a link at its last name is followed.
int fileAction(const std::vector<std::string>& command, const std::vector<std::pair<std::string, bool>>& paths,
               const std::string& action)
{
    // Every path is checked against KAVRI_ROOT before any injected failure is applied, so an
    // outside path is refused even when a test asks for a failure.
    if (hardwareBuild()) return runOnBoard(command, nullptr, 0);
    for (const auto& [path, followLastName] : paths) {
        if (!detail::insideRoot(path, followLastName)) return refuse(command, "path outside KAVRI_ROOT");
    }
    if (const SimFailure failure = simFailure(action); failure) return simulate(command, failure);
    // command[0] is always "sudo" here because copyCommand and removeCommand put it first.
    const std::vector<std::string> withoutSudo(command.begin() + 1, command.end());
    const int result = detail::execCapture(withoutSudo, nullptr, 0);
    if (!detail::recordAction(command, result)) return -1;
    return result;
}

std::vector<std::string> copyCommand(const std::string& source, const std::string& destination, bool recursive)
{
    std::vector<std::string> command{"sudo", "cp"};
    if (recursive) command.push_back("-r");
    // The "--" makes a source or destination that starts with '-' read as a path. For example,
    // copyCommand("a", "b", true) gives sudo cp -r -- a b.
    command.insert(command.end(), {"--", source, destination});
    return command;
}

std::vector<std::string> removeCommand(const std::string& path, bool recursive)
{
    // -f is always passed, so removing a missing path is not an error.
    return {"sudo", "rm", recursive ? "-rf" : "-f", "--", path};
}

}  // namespace

int reboot()
{
    const std::vector<std::string> command{"sudo", "reboot"};
    return hardwareBuild() ? runOnBoard(command, nullptr, 0) : simulate(command, simFailure("reboot"));
}

int syncDisks()
{
    const std::vector<std::string> command{"sync"};
    // ::sync reports nothing, so the board always answers 0; the vector is used only in
    // simulation.
    if (hardwareBuild()) {
        ::sync();
        syslogMirror(LOG_NOTICE, "privileged action: sync => 0");
        return 0;
    }
    return simulate(command, simFailure("sync"));
}

namespace {

int daysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // month must be 1..12; clockSettingValid checks it before calling. 2000 and 2024 give 29 for
    // February, 1900 gives 28.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

bool clockSettingValid(const ClockSetting& s)
{
    // The date command would roll an impossible day over into the next month.
    return s.year >= 1970 && s.year <= 2099 && s.month >= 1 && s.month <= 12 && s.day >= 1 &&
           s.day <= daysInMonth(s.year, s.month) && s.hour >= 0 && s.hour <= 23 && s.minute >= 0 && s.minute <= 59;
}

int setClock(const ClockSetting& s)
{
    char stamp[64];
    // Builds date's MMDDhhmmYYYY form: 7 March 2024, 14:05 becomes "030714052024". It is built
    // before validation so that a refusal shows the text.
    std::snprintf(stamp, sizeof stamp, "%02d%02d%02d%02d%04d", s.month, s.day, s.hour, s.minute, s.year);
    const std::vector<std::string> command{"sudo", "date", stamp};
    if (!clockSettingValid(s)) return refuse(command, "invalid date or time");
    return hardwareBuild() ? runOnBoard(command, nullptr, 0) : simulate(command, simFailure("clock"));
}

int systemctl(const std::string& action, const std::string& unit, std::string* answer)
{
    if (answer) answer->clear();
    const std::vector<std::string> command{"sudo", "systemctl", action, unit};
    const bool knownAction = action == "start" || action == "stop" || action == "restart" || action == "is-active";
    if (!knownAction || !validUnitName(unit)) return refuse(command, "unknown action or unit name");
    // On the board, the output of is-active is capped at kDefaultMaxOutput.
    if (hardwareBuild()) return runOnBoard(command, answer, kDefaultMaxOutput);

    // The simulated unit states are kept under KAVRI_ROOT, so without that folder nothing can be
    // stored.
    if (!detail::usableRoot()) return refuse(command, "no KAVRI_ROOT folder for the simulated state");
    if (const SimFailure failure = simFailure("systemctl", action); failure) return simulate(command, failure);
    int result = 0;
    if (action == "is-active") {
        const std::string state = detail::simulatedUnitState(unit);
        if (answer) *answer = state + "\n";
        // The answer ends in a newline, as systemctl prints it. Any state other than "active"
        // gives 3, the code systemctl is-active uses for a unit that is not active.
        result = state == "active" ? 0 : 3;
    } else if (!detail::setSimulatedUnitState(unit, action == "stop" ? "inactive" : "active")) {
        result = 1;
    }
    if (!detail::recordAction(command, result)) return -1;
    return result;
}

int runRootScript(const std::string& name, const std::vector<std::string>& args, std::string* output, size_t maxOutput)
{
    if (output) output->clear();
    std::vector<std::string> command{"sudo", kScriptFolder + name};
    command.insert(command.end(), args.begin(), args.end());
    if (!knownScript(name)) return refuse(command, "not a root script of this system");
    if (hardwareBuild()) return runOnBoard(command, output, maxOutput);

    const SimFailure failure = simFailure("script", name);
    const std::string simulated = builtinPath(kScriptFolder + name);
    // With an injected failure, no KAVRI_ROOT, or no executable script at the built-in path, the
    // script is only simulated, and without a failure that returns 0.
    if (failure || !detail::usableRoot() || !executableFile(simulated)) return simulate(command, failure);
    // Checked with the link followed, so a script file that links outside KAVRI_ROOT is refused.
    if (!detail::insideRoot(simulated, true)) return refuse(command, "script links outside KAVRI_ROOT");
    std::vector<std::string> local{simulated};
    local.insert(local.end(), args.begin(), args.end());
    const int result = detail::execCapture(local, output, maxOutput);
    if (!detail::recordAction(command, result, "ran " + simulated)) return -1;
    return result;
}

bool releaseFolderAcceptable(const std::string& folder)
{
    if (folder.empty() || folder.front() != '/') return false;
    for (unsigned char c : folder) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

int runReleaseScript(const std::string& folder)
{
    // The script runs from the release folder itself, without sudo, and receives the folder as its
    // one argument.
    const std::vector<std::string> command{folder + "/" + kReleaseScript, folder};
    if (!releaseFolderAcceptable(folder))
        return refuse(command, "release folder not absolute or holding a control character");
    if (hardwareBuild()) return runOnBoard(command, nullptr, 0);
    // A simulation build never runs the release script.
    return simulate(command, simFailure("script", kReleaseScript));
}

int copyFile(const std::string& source, const std::string& destination, bool recursive)
{
    const std::vector<std::string> command = copyCommand(source, destination, recursive);
    // Into a folder, cp writes <destination>/<name of source>.
    std::string sourceName = source;
    while (sourceName.size() > 1 && sourceName.back() == '/') sourceName.pop_back();
    // For example, "/data/logs/" keeps "logs", and a name with no slash is kept whole.
    sourceName.erase(0, sourceName.rfind('/') + 1);
    struct stat info {};
    // stat follows links, as cp does when it decides whether the destination is a folder.
    const bool intoFolder = ::stat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    std::vector<std::pair<std::string, bool>> paths{{source, true}, {destination, true}};
    // The file cp actually writes inside the folder is checked as well.
    if (intoFolder) paths.emplace_back(destination + "/" + sourceName, true);
    return fileAction(command, paths, "copy");
}

int removeFile(const std::string& path, bool recursive)
{
    // rm removes a link itself, unless a trailing "/" makes it act on what the link leads to.
    const bool throughLink = !path.empty() && path.back() == '/';
    return fileAction(removeCommand(path, recursive), {{path, throughLink}}, "remove");
}

std::string copyCommandText(const std::string& source, const std::string& destination, bool recursive)
{
    // The same vector the action runs, so logged text and executed command agree.
    return detail::commandText(copyCommand(source, destination, recursive));
}

std::string removeCommandText(const std::string& path, bool recursive)
{
    return detail::commandText(removeCommand(path, recursive));
}

bool macAddress(const std::string& interfaceName, std::array<uint8_t, 6>& mac)
{
    // Zeroed first, so every false return leaves an all-zero address.
    mac.fill(0);
    // A Linux interface name is at most 15 characters; with no slash and not "." or "..", it stays
    // one path component under /sys/class/net/.
    if (interfaceName.empty() || interfaceName.size() > 15 || interfaceName.find('/') != std::string::npos ||
        interfaceName == "." || interfaceName == "..")
        return false;
    if (simFailure("mac")) return false;
    const std::string path = builtinPath("/sys/class/net/" + interfaceName + "/address");
    std::string content;
    // At most 63 bytes are read, without blocking; an empty path counts as unreadable.
    if (path.empty() || !readFile(path, content, 63, O_NONBLOCK).ok()) return false;
    const size_t got = content.size();
    const char* text = content.c_str();
    // Six groups need 17 characters ("xx:" five times plus "xx"); 18 allows the one newline sysfs
    // adds.
    if (got < 17) return false;
    unsigned int bytes[6];
    char tail = 0;
    // Exactly six two-digit groups, optionally followed by the line end sysfs writes.
    const int fields = std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2], &bytes[3],
                                   &bytes[4], &bytes[5], &tail);
    if (fields < 6 || (fields == 7 && tail != '\n') || got > 18) return false;
    for (size_t i = 0; i < 6; ++i) {
        // sscanf's %2x also takes a single digit, so each group's two hex digits and its colon are
        // checked at the fixed offset i*3.
        if (!std::isxdigit(static_cast<unsigned char>(text[i * 3])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i * 3 + 1])) || (i < 5 && text[i * 3 + 2] != ':'))
            return false;
        mac[i] = static_cast<uint8_t>(bytes[i]);
    }
    return true;
}

}  // namespace kavri::priv
