/*
 * Parses the memory back end's register map text into addresses, access rights and reset values.
 * parseMemoryMapLine trims a line, drops comments, splits up to three "|" fields and checks them
 * with parseHex32 and accessFromWord. readMemoryMap feeds it line by line and merges the entries
 * into two maps keyed by address. The caller's entry is written only when the whole line parses.
 */
#include "memory_map.h"

#include <cctype>

namespace dal {

namespace {

constexpr size_t kMaxAccessWord = 15;
constexpr size_t kMaxLine = 4096;

bool isSpace(char c)
{
    // Includes '\r', so maps with CRLF line ends parse the same.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool parseHex32(std::string_view text, uint32_t& value)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
    text.remove_prefix(2);
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    // More than 8 significant digits would not fit in 32 bits.
    if (text.size() > 8) return false;
    uint32_t result = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        const uint32_t digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<uint32_t>(c - '0')
                                   : static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        result = result << 4 | digit;
    }
    value = result;
    return true;
}

int accessFromWord(std::string_view word)
{
    auto has = [word](std::string_view part) { return word.find(part) != std::string_view::npos; };
    // For example, "WO_RO" is read only, because "RO" is tested before "WO".
    if (has("RW")) return ACCESS_READ | ACCESS_WRITE;
    if (has("RO")) return ACCESS_READ;
    if (has("WO") || has("CMD") || has("TRG") || has("COR")) return ACCESS_WRITE;
    return 0;
}

MapLine parseMemoryMapLine(std::string_view line, MemoryMapEntry& entry, std::string& why)
{
    line = trim(line);
    if (line.empty() || line.front() == '#') return MapLine::Comment;
    // The length limit applies only after whole-line comments are recognised, so a long comment
    // line is still a comment.
    if (line.size() > kMaxLine) {
        why = "line longer than " + std::to_string(kMaxLine) + " characters";
        return MapLine::Malformed;
    }
    const size_t comment = line.find('#');
    // A trailing comment is cut before the fields are split, so a "|" inside it adds no field.
    if (comment != std::string_view::npos) line = trim(line.substr(0, comment));

    std::string_view fields[3];
    size_t count = 0;
    while (true) {
        const size_t bar = line.find('|');
        // The check runs before a field is stored, so "0x10 | RW | 0x5 | x" is malformed.
        if (count == 3) {
            why = "more than three fields";
            return MapLine::Malformed;
        }
        fields[count++] = trim(line.substr(0, bar));
        if (bar == std::string_view::npos) break;
        line.remove_prefix(bar + 1);
    }

    MemoryMapEntry parsed;
    if (!parseHex32(fields[0], parsed.address)) {
        why = "address '" + std::string(fields[0]) + "' is not 0x followed by at most 8 hexadecimal digits";
        return MapLine::Malformed;
    }
    if (count < 2 || fields[1].empty()) {
        why = "no access word";
        return MapLine::Malformed;
    }
    const std::string_view word = fields[1];
    if (word.size() > kMaxAccessWord) {
        why = "access word longer than " + std::to_string(kMaxAccessWord) + " characters";
        return MapLine::Malformed;
    }
    for (char c : word) {
        if (isSpace(c)) {
            why = "access word '" + std::string(word) + "' holds white space";
            return MapLine::Malformed;
        }
    }
    parsed.access = accessFromWord(word);
    // An empty third field, as in "0x10 | RW |", keeps the reset value 0.
    if (count == 3 && !fields[2].empty() && !parseHex32(fields[2], parsed.reset)) {
        why = "reset value '" + std::string(fields[2]) + "' is not 0x followed by at most 8 hexadecimal digits";
        return MapLine::Malformed;
    }
    // entry is assigned only here, so a malformed line leaves the caller's entry unchanged.
    entry = parsed;
    return MapLine::Entry;
}

MemoryMap readMemoryMap(std::istream& in, const MapLineReporter& report)
{
    MemoryMap map;
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        MemoryMapEntry entry;
        std::string why;
        switch (parseMemoryMapLine(line, entry, why)) {
        case MapLine::Entry:
            // A later entry for the same address replaces both its reset value and its access.
            map.storage[entry.address] = entry.reset;
            map.permissions[entry.address] = entry.access;
            break;
        case MapLine::Comment:
            break;
        case MapLine::Malformed:
            // The count includes every line, comments too, so reported numbers match the file.
            if (report) report(number, why);
            break;
        }
    }
    return map;
}

}  // namespace dal
