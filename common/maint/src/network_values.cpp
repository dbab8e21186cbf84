#include "maint/network_values.h"

#include "net_text/net_text.h"

namespace kavri::maint {
namespace {

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

bool isDottedQuad(std::string_view text)
{
    return net_text::isDottedQuad(text);
}

bool isContiguousNetmask(std::string_view text)
{
    return net_text::isContiguousNetmask(text);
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
        accepted = value.empty() || isDottedQuad(value);
        reason = "not a dotted-quad address";
    } else if (isNetworkLetter(key)) {
        accepted = isDottedQuad(value);
        reason = "not a dotted-quad address";
    }
    if (!accepted && why) *why = reason;
    return accepted;
}

}  // namespace kavri::maint
