/*
 * Decides whether a simulated call should pretend to fail, driven by the KAVRI_SIM_FAIL
 * environment variable. Each call to simFailure first counts itself under "<area>:<detail>" in a
 * map shared by all threads behind a mutex. It then checks the comma-separated entries of the form
 * area[:detail[:call[:code]]], where "*" matches any detail or call number. The first matching
 * entry gives the failure and its code. On hardware builds nothing is counted and no failure is
 * reported, and resetSimFailureCounts clears the counts for one area or for all areas.
 */
#include "sim_env/sim_fail.h"

#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kavri {

namespace {

std::mutex g_countsLock;
std::map<std::string, unsigned long, std::less<>> g_counts;  // "<area>:<detail>" -> calls

// The key is built before locking, so the lock covers only the increment; the first call for a key
// returns 1.
unsigned long countCall(std::string_view area, std::string_view detail)
{
    std::string key(area);
    key += ':';
    key += detail;
    const std::lock_guard<std::mutex> guard(g_countsLock);
    return ++g_counts[key];
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The result always has at least one part: "" gives one empty part, and "a,,b" gives three parts
// with an empty middle one.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

// A whole decimal number >= 1; 0 when the text is not one.
unsigned long callNumber(std::string_view text)
{
    // Texts longer than nine digits are refused, so strtoul cannot overflow. "0" passes but yields
    // 0, which no call count equals.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    return std::strtoul(std::string(text).c_str(), nullptr, 10);
}

// A non-zero 32-bit integer (decimal, or hexadecimal with 0x); false when the text is not one.
bool failureCode(std::string_view text, int& code)
{
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    // Base 0 also reads a leading 0 as octal, so "010" is 8.
    const long long value = std::strtoll(copy.c_str(), &end, 0);
    // strtoll on an empty string leaves end pointing at the terminator, so emptiness needs its own
    // check.
    if (copy.empty() || *end != '\0' || errno != 0 || value == 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    code = static_cast<int>(value);
    return true;
}

// Whether one entry asks this call to fail, and with which code.
bool entryMatches(std::string_view entry, std::string_view area, std::string_view detail, unsigned long call, int& code)
{
    // "disk:write:3:-5" has four fields and fails the third "disk:write" call with code -5. More
    // than four fields never match. Without a fourth field the code stays 0, and an invalid code
    // makes the entry not match at all.
    const std::vector<std::string_view> fields = split(entry, ':');
    if (fields.size() > 4 || fields[0] != area) return false;
    if (fields.size() > 1 && fields[1] != "*" && fields[1] != detail) return false;
    if (fields.size() > 2 && fields[2] != "*" && callNumber(fields[2]) != call) return false;
    code = 0;
    return fields.size() < 4 || failureCode(fields[3], code);
}

}  // namespace

SimFailure simFailure(std::string_view area, std::string_view detail)
{
    // The early return comes before counting, so hardware builds keep no counts.
    if (hardwareBuild()) return {};
    // Counting happens before the variable is read, so call numbers advance even while the
    // variable is unset.
    const unsigned long call = countCall(area, detail);
    const char* setting = std::getenv("KAVRI_SIM_FAIL");
    if (!setting) return {};
    // Entries are trimmed of spaces and tabs, and the first match wins.
    for (std::string_view entry : split(setting, ',')) {
        int code = 0;
        if (entryMatches(trimmed(entry), area, detail, call, code)) return {true, code};
    }
    return {};
}

void resetSimFailureCounts(std::string_view area)
{
    const std::lock_guard<std::mutex> guard(g_countsLock);
    if (area.empty()) {
        g_counts.clear();
        return;
    }
    // The colon in the prefix keeps area "disk" from clearing keys that start with "diskx:".
    const std::string prefix = std::string(area) + ":";
    for (auto it = g_counts.begin(); it != g_counts.end();) {
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? g_counts.erase(it) : std::next(it);
    }
}

}  // namespace kavri
