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

}  // namespace kavri::net_text
