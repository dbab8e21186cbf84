/*
 * Implements the settings checks. Address and mask forms are handed to the maint network-value
 * helpers, while host names and ports are checked character by character with plain ASCII range
 * comparisons.
 */
#include "settings_checks/settings_checks.h"

#include "maint/network_values.h"

namespace kavri::checks {

namespace {

constexpr std::uint32_t kLastPort = 65535;
// 65535 has five digits. Refusing longer text before summing keeps the sum below 100000, so it
// can't overflow; "65536" still sums to 65536 and fails isPort.
constexpr std::size_t kLongestPortText = 5;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

bool fitsSettingsText(std::string_view text)
{
    return text.size() <= kSettingsTextMax;
}

// The module's slot checks and these are one rule, so the forms are taken from there.
bool isIpv4Address(std::string_view text)
{
    return maint::isDottedQuad(text);
}

bool isNetMask(std::string_view text)
{
    return maint::isContiguousNetmask(text);
}

bool isDnsServer(std::string_view text)
{
    return text.empty() || isIpv4Address(text);
}

bool isHostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '-';
}

bool isHostName(std::string_view text)
{
    // A host name is a single label, so it fails on emptiness, length or an edge dash before the
    // character scan.
    if (text.empty() || !fitsSettingsText(text) || text.front() == '-' || text.back() == '-') return false;
    for (char c : text)
        if (!isHostNameCharacter(c)) return false;
    return true;
}

bool isPort(std::uint32_t port)
{
    return port >= 1 && port <= kLastPort;
}

bool isPortText(std::string_view text)
{
    // A leading '0' refuses both "0" and "05025".
    if (text.empty() || text.size() > kLongestPortText || text.front() == '0') return false;
    std::uint32_t port = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        port = port * 10 + std::uint32_t(c - '0');
    }
    return isPort(port);
}

}  // namespace kavri::checks
