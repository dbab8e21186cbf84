/*
 * Checks the values of network slot letters. Dotted quads are parsed by inet_pton, and net masks
 * must also be contiguous. The letter picks the rule: N and X need a mask, J and K an address or
 * nothing, and the other network letters an address. Letters outside that set are always accepted.
 */
#include "maint/network_values.h"

#include <arpa/inet.h>

#include <cstdint>

namespace kavri::maint {
namespace {

constexpr std::size_t kLongestQuad = 15;

bool parseQuad(std::string_view text, std::uint32_t& hostOrder)
{
    // inet_pton stops at a zero byte, which would pass "1.2.3.4\0;reboot".
    if (text.empty() || text.size() > kLongestQuad || text.find('\0') != std::string_view::npos) return false;
    // A string_view need not end in a zero byte, so inet_pton gets a terminated copy.
    const std::string copy(text);
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1) return false;
    hostOrder = ntohl(address.s_addr);
    return true;
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool isDottedQuad(std::string_view text)
{
    std::uint32_t value = 0;
    return parseQuad(text, value);
}

bool isContiguousNetmask(std::string_view text)
{
    std::uint32_t value = 0;
    if (!parseQuad(text, value)) return false;
    // The ones end where the zeros begin: inverting gives 0...01...1, one below a power of two.
    const std::uint32_t inverted = ~value;
    return (inverted & (inverted + 1)) == 0;
}

bool isNetworkLetter(char letter)
{
    switch (upper(letter)) {
    case 'A':
    case 'N':
    case 'G':
    case 'J':
    case 'K':
    case 'U':
    case 'X':
        return true;
    default:
        return false;
    }
}

bool networkValueAccepted(char letter, std::string_view value, std::string* why)
{
    const char key = upper(letter);
    bool accepted = true;
    const char* reason = "";
    if (key == 'N' || key == 'X') {
        accepted = isContiguousNetmask(value);
        reason = "not a contiguous dotted-quad net mask";
    } else if (key == 'J' || key == 'K') {
        // J and K may be left empty.
        accepted = value.empty() || isDottedQuad(value);
        reason = "not a dotted-quad address";
    } else if (isNetworkLetter(key)) {
        accepted = isDottedQuad(value);
        reason = "not a dotted-quad address";
    }
    // why is written only on rejection and may be null.
    if (!accepted && why) *why = reason;
    return accepted;
}

}  // namespace kavri::maint
