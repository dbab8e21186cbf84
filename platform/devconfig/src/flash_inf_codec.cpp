// Text form of flash.inf: value rules, the tolerant line reader and the writer's text.
#include "devconfig/flash_inf.h"

#include <cstring>

namespace devconfig {

namespace {

// Char may be signed, so bytes from 0x80 up are compared as unsigned values; otherwise a byte such
// as 0xC1 would compare below 'A'.
unsigned char byteOf(char c)
{
    return static_cast<unsigned char>(c);
}

char upper(char letter)
{
    const unsigned char b = byteOf(letter);
    return (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : letter;
}

// Bytes below 0x20 and DEL count as control, so tab, CR, LF and NUL are refused in values, while
// bytes from 0x80 up, such as UTF-8 text, pass.
bool isControl(char c)
{
    const unsigned char b = byteOf(c);
    return b < 0x20 || b == 0x7f;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n';
}

std::string_view trimLeft(std::string_view text)
{
    size_t start = 0;
    while (start < text.size() && isBlank(text[start])) ++start;
    return text.substr(start);
}

// Length of the value held in a slot, or kFlashInfSlotSize - 1 when it has no terminator.
size_t slotValueLength(const FlashInfSlot& slot)
{
    // The value ends at the first NUL in the array. An array with no NUL yields its full size,
    // which the callers treat as an unterminated slot and refuse.
    const void* nul = std::memchr(slot.value, 0, sizeof slot.value);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - slot.value) : sizeof slot.value;
}

// The value is a view into the line being parsed, and parseFlashInf copies it into a slot at once.
struct Entry {
    char key;
    std::string_view value;
};

// One line, leading white space already removed: "[" key "]:[" value "]" and trailing
// white space. The value may be empty and holds at most 31 characters, of which the
// table keeps 30 (the width the file has always been read with).
bool parseEntry(std::string_view line, Entry& entry)
{
    constexpr size_t valueStart = 5;  // "[k]:["
    // At least six bytes are needed: "[k]:[" plus the closing bracket. The key byte at index 1 is
    // not checked here, so "[]]:[x]" passes and parseFlashInf later drops it as no letter.
    if (line.size() < valueStart + 1 || line[0] != '[' || line.compare(2, 3, "]:[") != 0) return false;
    // The first ']' after the value start ends the value, so a value can never hold ']'.
    // "[A]:[x]]" leaves a stray ']' that the trailing check refuses.
    const size_t close = line.find(']', valueStart);
    if (close == std::string_view::npos) return false;
    std::string_view value = line.substr(valueStart, close - valueStart);
    if (value.size() > kFlashInfMaxValue + 1) return false;
    for (char c : value)
        if (isControl(c)) return false;
    // Only white space, including the CR of a CRLF end, may follow, so "[A]:[x]junk" is malformed.
    for (char c : line.substr(close + 1))
        if (!isBlank(c)) return false;
    entry.key = line[1];
    entry.value = value.substr(0, kFlashInfMaxValue);
    return true;
}

}  // namespace

FlashInfTable emptyFlashInf()
{
    FlashInfTable table;
    // Zeroing the whole struct, padding included, makes key 0 mean an empty slot and lets tables
    // be compared byte for byte.
    std::memset(&table, 0, sizeof table);
    return table;
}

bool isFlashInfLetter(char letter)
{
    const unsigned char b = byteOf(upper(letter));
    return b >= 'A' && b <= 'Z';
}

bool isFlashInfValue(std::string_view value, std::string* why)
{
    if (value.size() > kFlashInfMaxValue) {
        if (why) *why = "value longer than " + std::to_string(kFlashInfMaxValue) + " characters";
        return false;
    }
    for (char c : value) {
        if (c == ']' || isControl(c)) {
            if (why) *why = c == ']' ? "value holds \"]\"" : "value holds a control character";
            return false;
        }
    }
    return true;
}

const char* flashInfValue(const FlashInfTable& table, char letter)
{
    if (!isFlashInfLetter(letter)) return nullptr;
    const char key = upper(letter);
    const FlashInfSlot& slot = table.slots[key - 'A'];
    // The slot must hold this letter in either case and a terminated value. An empty slot (key 0)
    // or a value filling the array gives null, so callers only get a terminated string pointing
    // into the table.
    if (upper(slot.key) != key || slotValueLength(slot) >= sizeof slot.value) return nullptr;
    return slot.value;
}

bool setFlashInfValue(FlashInfTable& table, char letter, std::string_view value, std::string* why)
{
    if (!isFlashInfLetter(letter)) {
        if (why) *why = "key is not a letter";
        return false;
    }
    if (!isFlashInfValue(value, why)) return false;
    const char key = upper(letter);
    FlashInfSlot& slot = table.slots[key - 'A'];
    // Zeroing first clears any longer old value and leaves the bytes after the new one as its
    // terminator. The key is stored upper-case, so 'z' lands in slot 25 as 'Z'.
    std::memset(&slot, 0, sizeof slot);
    slot.key = key;
    if (!value.empty()) std::memcpy(slot.value, value.data(), value.size());
    return true;
}

void clearFlashInfValue(FlashInfTable& table, char letter)
{
    if (isFlashInfLetter(letter)) std::memset(&table.slots[upper(letter) - 'A'], 0, sizeof(FlashInfSlot));
}

// Each line is split at '\n', left-trimmed and parsed alone, so one bad line hides none after it.
// The table isn't cleared: a later line for a letter overwrites an earlier one. Returns the count
// of malformed lines; blank lines count as nothing.
size_t parseFlashInf(std::string_view text, FlashInfTable& table)
{
    size_t entries = 0;
    size_t malformed = 0;
    size_t pos = 0;
    // Only kFlashInfMaxEntries well-formed lines are read, and malformed ones don't use them up.
    // With lines A to Z followed by a 27th line for A, the 27th is never read.
    while (pos < text.size() && entries < kFlashInfMaxEntries) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimLeft(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) continue;
        Entry entry{};
        if (!parseEntry(line, entry)) {
            ++malformed;
            continue;
        }
        ++entries;
        // A well-formed line with a non-letter key such as "[1]:[one]" still uses an entry but
        // stores nothing. The value already has no ']' or control byte and is cut to the maximum,
        // so the set succeeds for every letter.
        if (isFlashInfLetter(entry.key)) setFlashInfValue(table, entry.key, entry.value);
    }
    return malformed;
}

// The text is built locally and swapped out only when every used slot passes. On refusal the
// caller's string is untouched and why names the slot.
bool formatFlashInf(const FlashInfTable& table, std::string& text, std::string* why)
{
    std::string out;
    out.reserve(sizeof table);
    for (size_t i = 0; i < kFlashInfSlots; ++i) {
        const FlashInfSlot& slot = table.slots[i];
        if (slot.key == 0) continue;
        const char letter = static_cast<char>('A' + i);
        // A hand-filled slot may hold a foreign key. A lower-case key of its own letter is
        // accepted and written upper-case, in letter order A to Z.
        if (upper(slot.key) != letter) {
            if (why) *why = std::string("slot ") + letter + " holds another key";
            return false;
        }
        const std::string_view value(slot.value, slotValueLength(slot));
        std::string reason;
        if (!isFlashInfValue(value, &reason)) {
            if (why) *why = std::string("slot ") + letter + ": " + reason;
            return false;
        }
        out += '[';
        out += letter;
        out += "]:[";
        out.append(value.data(), value.size());
        out += "]\n";
    }
    text.swap(out);
    return true;
}

}  // namespace devconfig
