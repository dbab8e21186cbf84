/*
 * Decides whether a text is an acceptable IPv4 address, net mask, host name, interface name or MAC
 * address. Both quad checks rest on parseDottedQuad, which screens length and zero bytes before
 * calling inet_pton. Interface names widen the host name characters by '.', '_' and ':'.
 */
#include "net_text/net_text.h"

#include <arpa/inet.h>

#include <string>

namespace kavri::net_text {

namespace {

constexpr std::size_t kLongestQuad = 15;  // "255.255.255.255"

}  // namespace

bool parseDottedQuad(std::string_view text, std::uint32_t& hostOrder)
{
    // inet_pton stops at a zero byte, which would pass "1.2.3.4\0;reboot".
    if (text.empty() || text.size() > kLongestQuad || text.find('\0') != std::string_view::npos) return false;
    // inet_pton needs a zero-terminated string, which a string_view need not be.
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
    hostOrder = ntohl(address.s_addr);
    return true;
}

bool isDottedQuad(std::string_view text)
{
    std::uint32_t value = 0;
    return parseDottedQuad(text, value);
}

bool isContiguousNetmask(std::string_view text)
{
    std::uint32_t value = 0;
    if (!parseDottedQuad(text, value)) return false;
    // The ones end where the zeros begin: inverting gives 0...01...1, one below a power of two.
    const std::uint32_t inverted = ~value;
    return (inverted & (inverted + 1)) == 0;
}

bool isHostNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool isHostName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxHostName || name.front() == '-' || name.back() == '-') return false;
    for (char c : name)
        if (!isHostNameCharacter(c)) return false;
    return true;
}

bool isInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxInterfaceName || name.front() == '-') return false;
    for (char c : name)
        if (!isHostNameCharacter(c) && c != '.' && c != '_' && c != ':') return false;
    return true;
}

bool isMacAddress(std::string_view text)
{
    constexpr std::size_t kLength = 17;  // "xx:" five times and "xx"
    if (text.size() != kLength) return false;
    for (std::size_t i = 0; i < kLength; ++i) {
        const char c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        // Positions 2, 5, 8, 11 and 14 must be ':' and every other position a hexadecimal digit.
        if (i % 3 == 2 ? c != ':' : !hex) return false;
    }
    return true;
}

}  // namespace kavri::net_text
