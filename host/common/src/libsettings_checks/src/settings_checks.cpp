#include "settings_checks/settings_checks.h"

#include "net_text/net_text.h"

namespace kavri::checks {

namespace {

constexpr std::uint32_t kLastPort = 65535;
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

bool isIpv4Address(std::string_view text)
{
    return net_text::isDottedQuad(text);
}

bool isNetMask(std::string_view text)
{
    return net_text::isContiguousNetmask(text);
}

bool isDnsServer(std::string_view text)
{
    return text.empty() || isIpv4Address(text);
}

bool isHostNameCharacter(char c)
{
    return net_text::isHostNameCharacter(c);
}

bool isHostName(std::string_view text)
{
    return net_text::isHostName(text);
}

bool isPort(std::uint32_t port)
{
    return port >= 1 && port <= kLastPort;
}

bool isPortText(std::string_view text)
{
    if (text.empty() || text.size() > kLongestPortText || text.front() == '0') return false;
    std::uint32_t port = 0;
    for (char c : text) {
        if (!isDigit(c)) return false;
        port = port * 10 + std::uint32_t(c - '0');
    }
    return isPort(port);
}

}  // namespace kavri::checks
