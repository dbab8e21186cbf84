/*
 * Writes one line per privileged action to an actions log under KAVRI_ROOT. recordAction builds
 * the line from a UTC millisecond timestamp, the process id, the command words joined by
 * commandText, the result and an optional note. It flattens line ends, resolves the log path,
 * refuses when there is no usable root, creates the folder and appends the line with a single
 * write. On any failure it prints the line on stderr and answers false.
 */
#include "action_record.h"

#include "sim_board.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace kavri::detail {

namespace {

// A path inside KAVRI_ROOT, mapped there by builtinPath.
constexpr const char* kActionLog = "/var/log/kavri-actions.log";

// gmtime_r fills a local struct; the microseconds are cut to milliseconds, so a tv_usec of 123456
// prints as ".123Z".
std::string utcTimestamp()
{
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm parts{};
    ::gmtime_r(&now.tv_sec, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(now.tv_usec / 1000));
    return text;
}

}  // namespace

// Joins the words with single spaces, so {"sudo", "reboot"} gives "sudo reboot" and an empty
// vector gives an empty string.
std::string commandText(const std::vector<std::string>& command)
{
    std::string text;
    for (const std::string& word : command) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

bool recordAction(const std::vector<std::string>& command, int result, const std::string& note)
{
    std::string line = utcTimestamp() + " [" + std::to_string(::getpid()) + "] " + commandText(command) + " => " +
                       std::to_string(result);
    // The note appears in parentheses only when it is non-empty.
    if (!note.empty()) line += " (" + note + ")";
    // A command word could carry a line end; keep one action on one line.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    line += '\n';

    const std::string path = builtinPath(kActionLog);
    // This check comes before makeDirectories, so no folder is created when there is no root to
    // record under.
    if (!usableRoot() || path.empty()) {
        std::fprintf(stderr,
                     "kavri: KAVRI_ROOT is unset, missing or \"/\"; privileged action not recorded and not run: %s",
                     line.c_str());
        return false;
    }
    makeDirectories(folderOf(path));
    // One write per line keeps the lines of concurrent processes whole.
    const FileResult appended = appendWhole(path, line);
    if (appended.failedStep == FileStep::Open) {
        std::fprintf(stderr, "kavri: cannot open %s; privileged action not recorded: %s", path.c_str(), line.c_str());
        return false;
    }
    // Open failures already returned above; this covers writes that did not complete.
    if (!appended.ok())
        std::fprintf(stderr, "kavri: cannot write %s; privileged action not recorded: %s", path.c_str(), line.c_str());
    return appended.ok();
}

}  // namespace kavri::detail
