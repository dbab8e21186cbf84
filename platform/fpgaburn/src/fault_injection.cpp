/*
 * Decides which fpgaburn load or verify calls fail, as KAVRI_FPGABURN_FAIL asks. injectedResult
 * numbers each call per operation, then returns the code of the first comma-separated
 * "<op>:<call>:<code>" entry that names that operation and number, else 0. resetCallCounts
 * restarts both numberings.
 */
#include "fault_injection.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fpgaburn {

namespace {

std::atomic<unsigned long> g_calls[2];

// Parses one "<op>:<call>:<code>" entry; false when it is malformed.
bool parseEntry(const std::string& entry, std::string& op, std::string& call, long& code)
{
    const size_t first = entry.find(':');
    // Both colons are required, so an entry without a code, such as "load:2", never matches.
    const size_t second = first == std::string::npos ? first : entry.find(':', first + 1);
    if (second == std::string::npos) return false;
    op = entry.substr(0, first);
    call = entry.substr(first + 1, second - first - 1);
    const std::string codeText = entry.substr(second + 1);
    char* end = nullptr;
    errno = 0;
    code = std::strtol(codeText.c_str(), &end, 0);
    // Base 0 accepts decimal, octal or hex; the code must fill the text, be non-zero and fit an
    // int.
    return !codeText.empty() && *end == '\0' && errno == 0 && code != 0 && code >= INT32_MIN && code <= INT32_MAX;
}

bool callMatches(const std::string& call, unsigned long number)
{
    if (call == "*") return true;
    char* end = nullptr;
    const unsigned long wanted = std::strtoul(call.c_str(), &end, 10);
    return !call.empty() && *end == '\0' && wanted == number;
}

}  // namespace

int injectedResult(Operation op)
{
    // The call is counted even when the variable is unset.
    const unsigned long number = ++g_calls[op == Operation::Load ? 0 : 1];
    const char* setting = std::getenv("KAVRI_FPGABURN_FAIL");
    if (!setting) return 0;
    const char* wantedOp = op == Operation::Load ? "load" : "verify";
    std::string rest(setting);
    // For example, "verify:*:-5,load:2:-3" fails every verify with -5 and only the second load
    // with -3.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string entry = rest.substr(0, comma);
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        std::string entryOp, call;
        long code = 0;
        if (parseEntry(entry, entryOp, call, code) && entryOp == wantedOp && callMatches(call, number))
            return static_cast<int>(code);
    }
    return 0;
}

void resetCallCounts()
{
    g_calls[0] = 0;
    g_calls[1] = 0;
}

}  // namespace fpgaburn
