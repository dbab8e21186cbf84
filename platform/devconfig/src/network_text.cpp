/*
 * Checks texts before they become network settings: isDottedQuad accepts a dotted IPv4 address as
 * inet_pton parses it, and isHostName accepts letters, digits and inner hyphens up to kMaxHostName
 * characters.
 */
#include "devconfig/network_text.h"

#include <arpa/inet.h>

#include <string>

namespace devconfig {

namespace {

constexpr size_t kLongestQuad = 15;  // "255.255.255.255"

}  // namespace

bool isDottedQuad(std::string_view text)
{
    // inet_pton would stop at an embedded NUL and accept what precedes it.
    if (text.empty() || text.size() > kLongestQuad || text.find('\0') != std::string_view::npos) return false;
    // inet_pton needs a NUL-terminated string, which a string_view need not be.
    const std::string copy(text);
    in_addr address{};
    return inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool isHostName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxHostName || name.front() == '-' || name.back() == '-') return false;
    for (char c : name) {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '-') return false;
    }
    return true;
}

}  // namespace devconfig
