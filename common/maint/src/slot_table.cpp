/*
 * Holds a slot table of kSlotCount fixed rows, each a key letter and a zero-terminated value, and
 * converts it row by row to and from raw bytes and packet data areas. Keys are matched
 * case-insensitively and stored upper-case. sortSlots places each lettered slot at its letter's
 * index, which mergeSlots relies on to pair stored and requested rows before copying values.
 */
#include "maint/slot_table.h"

#include <algorithm>
#include <cstring>

namespace kavri::maint {
namespace {

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

FlashInfSlot decodeSlot(const std::uint8_t* row)
{
    FlashInfSlot slot{};
    std::memcpy(&slot, row, kSlotLength);
    // The last value byte is forced to zero, so slotValue always finds an end and at most
    // kSlotValueBytes - 1 characters remain.
    slot.value[kSlotValueBytes - 1] = '\0';
    return slot;
}

void encodeSlot(const FlashInfSlot& slot, std::uint8_t* row)
{
    std::memcpy(row, &slot, kSlotLength);
}

SlotTable decodeSlotTable(const std::uint8_t* data, std::size_t length)
{
    std::uint8_t bytes[kSlotTableLength] = {};
    // Short or null input is zero-padded, which gives empty rows.
    if (data != nullptr) std::memcpy(bytes, data, std::min(length, kSlotTableLength));
    SlotTable table{};
    for (std::size_t i = 0; i < kSlotCount; ++i) table[i] = decodeSlot(bytes + i * kSlotLength);
    return table;
}

void encodeSlotTable(const SlotTable& table, std::uint8_t* out)
{
    for (std::size_t i = 0; i < kSlotCount; ++i) encodeSlot(table[i], out + i * kSlotLength);
}

std::size_t rowsReceived(const Datagram& d, std::size_t maxRows)
{
    // A partial row does not count: 3 rows plus 5 bytes gives 3.
    return std::min(maxRows, receivedDataLength(d) / kSlotLength);
}

FlashInfSlot rowAt(const ORVAK_PACKET& p, std::size_t i)
{
    // An index beyond what the data area holds gives an empty slot.
    if (i >= FRMDATALEN / kSlotLength) return FlashInfSlot{};
    return decodeSlot(p.data + i * kSlotLength);
}

bool rowValueFilled(const ORVAK_PACKET& p, std::size_t i)
{
    if (i >= FRMDATALEN / kSlotLength) return false;
    // The +1 skips the key byte. A value with no zero byte counts as filled.
    const std::uint8_t* value = p.data + i * kSlotLength + 1;
    return std::memchr(value, '\0', kSlotValueBytes) == nullptr;
}

void putSlotTable(ORVAK_PACKET& p, const SlotTable& table)
{
    encodeSlotTable(table, p.data);
}

std::string_view slotValue(const FlashInfSlot& slot)
{
    const void* end = std::memchr(slot.value, '\0', sizeof slot.value);
    const std::size_t n =
        end ? static_cast<std::size_t>(static_cast<const char*>(end) - slot.value) : sizeof slot.value;
    return std::string_view(slot.value, n);
}

const FlashInfSlot* findSlot(const SlotTable& table, char key)
{
    // Non-letters never match, and lower-case keys find upper-case slots.
    if (!isLetter(key)) return nullptr;
    const char wanted = upper(key);
    for (const auto& slot : table) {
        if (slot.key == wanted) return &slot;
    }
    return nullptr;
}

FlashInfSlot* findSlot(SlotTable& table, char key)
{
    return const_cast<FlashInfSlot*>(findSlot(static_cast<const SlotTable&>(table), key));
}

bool setSlot(FlashInfSlot& slot, char key, std::string_view value)
{
    if (!isLetter(key)) return false;
    slot.key = upper(key);
    // The value is cleared, then up to kSlotValueMax bytes are copied; longer values are
    // truncated.
    std::memset(slot.value, 0, sizeof slot.value);
    std::memcpy(slot.value, value.data(), std::min(value.size(), kSlotValueMax));
    return true;
}

SlotTable sortSlots(const SlotTable& table)
{
    SlotTable sorted{};
    for (const auto& slot : table) {
        // A slot keyed 'C' lands at index 2. Slots without a letter key are dropped, and of
        // duplicate keys the later one wins.
        if (slot.key >= 'A' && slot.key <= 'Z') sorted[static_cast<std::size_t>(slot.key - 'A')] = slot;
    }
    return sorted;
}

std::vector<SlotMismatch> mergeSlots(SlotTable& stored, SlotTable& request)
{
    // Both tables are reordered in place, so callers see the sorted forms.
    stored = sortSlots(stored);
    request = sortSlots(request);
    std::vector<SlotMismatch> mismatches;
    for (std::size_t i = 0; i < kSlotCount; ++i) {
        // Because of the sort, a key differing at the same index means the letter exists on one
        // side only. Such a pair is recorded as stored key then request key, and its value is not
        // copied.
        if (stored[i].key == request[i].key) {
            if (stored[i].key != 0) std::memcpy(stored[i].value, request[i].value, sizeof stored[i].value);
        } else {
            mismatches.push_back({stored[i].key, request[i].key});
        }
    }
    return mismatches;
}

}  // namespace kavri::maint
