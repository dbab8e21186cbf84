#include "maint/network_values.h"

#include "net_text/net_text.h"

namespace kavri::maint {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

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
        accepted = net_text::isContiguousNetmask(value);
        reason = "not a contiguous dotted-quad net mask";
    } else if (key == 'J' || key == 'K') {
        accepted = value.empty() || net_text::isDottedQuad(value);
        reason = "not a dotted-quad address";
    } else if (isNetworkLetter(key)) {
        accepted = net_text::isDottedQuad(value);
        reason = "not a dotted-quad address";
    }
    if (!accepted && why) *why = reason;
    return accepted;
}

}  // namespace kavri::maint
