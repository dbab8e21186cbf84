/*
 * Decides, for each call of a named checkpoint, whether KAVRI_SIM_FAIL asks it to fail. simFailure
 * first counts the call under a lock per area and detail. It then reads the variable afresh and
 * walks its comma-separated entries in order, returning the first match and its code.
 * simCrashPoint is simFailure on area "crash" followed by SIGKILL. simFailureAreaNamed compares
 * only first fields and counts nothing. resetSimFailureCounts lets a test number calls from one
 * again.
 */
#include "sim_env/sim_fail.h"

#include "sim_env/sim_env.h"

#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kavri {

namespace {

// Guards g_counts for both countCall and resetSimFailureCounts, since checkpoints may be hit from
// several threads.
std::mutex g_countsLock;
std::map<std::string, unsigned long, std::less<>> g_counts;  // "<area>:<detail>" -> calls

unsigned long countCall(std::string_view area, std::string_view detail)
{
    std::string key(area);
    key += ':';
    key += detail;
    const std::lock_guard<std::mutex> guard(g_countsLock);
    // operator[] starts a new key at zero, so the first call of a checkpoint answers 1, matching
    // the grammar's numbering from 1.
    return ++g_counts[key];
}

// The fields of one entry, blanks around the entry dropped.
std::vector<std::string_view> fieldsOf(std::string_view entry)
{
    const size_t first = entry.find_first_not_of(" \t");
    // Trims blanks: " sync:*:*:9 " has first 1 and last 10, giving length 10 and "sync:*:*:9"; an
    // all-blank entry becomes empty.
    entry = first == std::string_view::npos ? std::string_view()
                                            : entry.substr(first, entry.find_last_not_of(" \t") + 1 - first);
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (size_t colon = entry.find(':'); colon != std::string_view::npos; colon = entry.find(':', start)) {
        fields.push_back(entry.substr(start, colon - start));
        start = colon + 1;
    }
    // The remainder is always pushed, so fields[0] exists even for an empty entry, which then
    // matches no area.
    fields.push_back(entry.substr(start));
    return fields;
}

// A whole decimal number >= 1; 0 when the text is not one.
unsigned long callNumber(std::string_view text)
{
    // Nine digits at most keeps the value below one billion; "x" and "0" both give 0, which no
    // call count ever equals.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return std::strtoul(std::string(text).c_str(), nullptr, 10);
}

// A non-zero 32-bit integer (decimal, or hexadecimal with 0x); false when the text is not one.
bool failureCode(std::string_view text, int& code)
{
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x1c" as 28; "99999999999" lies beyond INT32_MAX and "0" is not a failure
    // code, so both are refused.
    const long long value = std::strtoll(copy.c_str(), &end, 0);
    if (copy.empty() || *end != '\0' || errno != 0 || value == 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    code = static_cast<int>(value);
    return true;
}

// Whether one entry asks this call to fail, and with which code.
bool entryMatches(std::string_view entry, std::string_view area, std::string_view detail, unsigned long call, int& code)
{
    const std::vector<std::string_view> fields = fieldsOf(entry);
    // An entry with five or more fields, such as "a:b:c:d:e", never matches.
    if (fields.size() > 4 || fields[0] != area) return false;
    if (fields.size() > 1 && fields[1] != "*" && fields[1] != detail) return false;
    if (fields.size() > 2 && fields[2] != "*" && callNumber(fields[2]) != call) return false;
    code = 0;
    // A code that does not parse spoils the whole entry instead of falling back to the
    // checkpoint's own failure.
    return fields.size() < 4 || failureCode(fields[3], code);
}

}  // namespace

SimFailure simFailure(std::string_view area, std::string_view detail)
{
    // The board build neither fails nor counts calls.
    if (hardwareBuild()) return {};
    // Counted before the variable is read, so calls keep their numbers even while KAVRI_SIM_FAIL
    // is unset.
    const unsigned long call = countCall(area, detail);
    const char* setting = std::getenv("KAVRI_SIM_FAIL");
    if (!setting) return {};
    const std::string_view entries(setting);
    size_t start = 0;
    for (;;) {
        const size_t comma = entries.find(',', start);
        int code = 0;
        // For the last entry comma is npos, and substr then takes the rest of the setting.
        if (entryMatches(entries.substr(start, comma - start), area, detail, call, code)) return {true, code};
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
}

void simCrashPoint(std::string_view point)
{
    // Uses the same counts, so "crash:setup-file-2:2" kills only on the second call at that point.
    if (!simFailure("crash", point)) return;
    const std::string where(point);
    std::fprintf(stderr, "simulated crash at %s\n", where.c_str());
    syslogMirror(LOG_ERR, "simulated crash at %s", where.c_str());
    ::kill(::getpid(), SIGKILL);
}

bool simFailureAreaNamed(std::string_view area)
{
    if (hardwareBuild()) return false;
    const char* setting = std::getenv("KAVRI_SIM_FAIL");
    if (!setting) return false;
    const std::string_view entries(setting);
    size_t start = 0;
    for (;;) {
        const size_t comma = entries.find(',', start);
        // Only the area is compared, so "i2c:reg" does not name reg: there reg is a detail.
        if (fieldsOf(entries.substr(start, comma - start))[0] == area) return true;
        if (comma == std::string_view::npos) return false;
        start = comma + 1;
    }
}

void resetSimFailureCounts(std::string_view area)
{
    const std::lock_guard<std::mutex> guard(g_countsLock);
    if (area.empty()) {
        g_counts.clear();
        return;
    }
    const std::string prefix = std::string(area) + ":";
    for (auto it = g_counts.begin(); it != g_counts.end();) {
        // The prefix includes the colon, so resetting "reg" keeps the counts of "register".
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? g_counts.erase(it) : std::next(it);
    }
}

}  // namespace kavri
