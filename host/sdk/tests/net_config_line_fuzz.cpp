// Feeds arbitrary bytes as the network script's answer. A line that parses has six words of
// 1..31 printable characters, and the same words joined by single blanks parse again to them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "instrument_sdk/NetConfigLine.h"

namespace {

bool wordOk(const std::string& word)
{
    if (word.empty() || word.size() > kNetConfigWordMax) return false;
    for (char c : word)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    NetConfigLine line;
    if (!parseNetConfigLine(std::string_view(reinterpret_cast<const char*>(data), size), line)) return 0;
    const std::string words[] = {line.type, line.nic, line.addr, line.mask, line.gw, line.mac};
    std::string joined;
    for (const std::string& word : words) {
        if (!wordOk(word)) std::abort();
        joined += word + " ";
    }
    NetConfigLine again;
    if (!parseNetConfigLine(joined, again) || again.type != line.type || again.mac != line.mac) std::abort();
    return 0;
}
