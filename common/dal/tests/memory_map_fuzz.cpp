// Fuzz target: the register map parser over arbitrary text.
#include "memory_map.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    unsigned lastLine = 0;
    const dal::MemoryMap map = dal::readMemoryMap(in, [&lastLine](unsigned line, const std::string& why) {
        // Reports must come with strictly rising line numbers and a non-empty reason, or the run
        // traps.
        if (line <= lastLine || why.empty()) __builtin_trap();
        lastLine = line;
    });
    for (const auto& [address, access] : map.permissions) {
        // Every parsed permission must be in 0 to 3 and have a stored value at the same address.
        if (access < 0 || access > 3 || !map.storage.count(address)) __builtin_trap();
    }
    return 0;
}
