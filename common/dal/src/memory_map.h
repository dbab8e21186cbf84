// Parser of the register map "memory_map.db" of the memory back end.
//
// One register per line: "0x<address> | <access> | 0x<reset>", white space around the
// separators free, the reset value optional (0). Empty lines and lines starting with
// "#" are comments; a trailing "# ..." after the fields is a comment too. The access
// word (at most 15 characters) is tested by substring in this order: "RW" read and
// write; "RO" read only; "WO", "CMD", "TRG" or "COR" write only; anything else neither.
// A later line for an address replaces the earlier one.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace dal {

constexpr int ACCESS_READ = 1;
constexpr int ACCESS_WRITE = 2;

struct MemoryMapEntry {
    uint32_t address = 0;
    int access = 0;
    uint32_t reset = 0;
};

enum class MapLine {
    Entry,
    Comment,
    Malformed
};

int accessFromWord(std::string_view word);

// "0x" followed by 1 to 8 hexadecimal digits (leading zeros free), nothing else.
bool parseHex32(std::string_view text, uint32_t& value);

// Parses one line (without its line end). On Malformed, `why` says what is wrong.
MapLine parseMemoryMapLine(std::string_view line, MemoryMapEntry& entry, std::string& why);

struct MemoryMap {
    std::map<uint32_t, uint32_t> storage;
    std::map<uint32_t, int> permissions;
};

// Reads a whole map; each malformed line is passed to `report` (line number from 1)
// and skipped.
using MapLineReporter = std::function<void(unsigned lineNumber, const std::string& why)>;
MemoryMap readMemoryMap(std::istream& in, const MapLineReporter& report);

}  // namespace dal
