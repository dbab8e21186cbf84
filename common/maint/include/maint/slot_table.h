// The slot table: 26 slots of 32 bytes, the payload of "MXID", "MXIP" and "MXOT" on the
// module and the in-memory form of its flash.inf; the host's flash-parameter rows use the
// same 32-byte row layout (key letter, then the value text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "maint/packet.h"

namespace kavri::maint {

constexpr std::size_t kSlotCount = 26;
constexpr std::size_t kSlotLength = 32;
constexpr std::size_t kSlotValueBytes = 31;
constexpr std::size_t kSlotValueMax = 30;                           // characters; a terminator always remains
constexpr std::size_t kSlotTableLength = kSlotCount * kSlotLength;  // 832

struct FlashInfSlot {
    char key;                     // upper-case letter, 0 for an empty slot
    char value[kSlotValueBytes];  // text, zero-padded
};
static_assert(kModuleReplyLength == FRMHEADERLEN + kSlotTableLength);
static_assert(sizeof(FlashInfSlot) == kSlotLength);
static_assert(offsetof(FlashInfSlot, value) == 1);

using SlotTable = std::array<FlashInfSlot, kSlotCount>;

// One 32-byte row. The last value byte is forced to 0, so a value read from the network
// is always terminated and at most 30 characters long.
FlashInfSlot decodeSlot(const std::uint8_t* row);
void encodeSlot(const FlashInfSlot& slot, std::uint8_t* row);

// A slot table from `length` payload bytes; slots past the bytes given are empty.
SlotTable decodeSlotTable(const std::uint8_t* data, std::size_t length);
// Writes all 832 bytes.
void encodeSlotTable(const SlotTable& table, std::uint8_t* out);

// Rows of 32 bytes wholly inside the received datagram, at most `maxRows`.
std::size_t rowsReceived(const Datagram& d, std::size_t maxRows);
// Row i of the payload (i below 32).
FlashInfSlot rowAt(const ORVAK_PACKET& p, std::size_t i);
// Row i's value fills all 31 bytes with no terminator; rowAt cuts such a value to 30.
bool rowValueFilled(const ORVAK_PACKET& p, std::size_t i);
// The table in the payload of `p` (`size` is left to the caller).
void putSlotTable(ORVAK_PACKET& p, const SlotTable& table);

// The value text, up to its terminator.
std::string_view slotValue(const FlashInfSlot& slot);
// The first slot whose key is the letter (upper-cased first); null for a non-letter key
// or when no slot holds it.
const FlashInfSlot* findSlot(const SlotTable& table, char key);
FlashInfSlot* findSlot(SlotTable& table, char key);
// Stores the upper-cased key and at most 30 characters of the value (the rest of the
// value bytes zeroed). False for a key that is not a letter.
bool setSlot(FlashInfSlot& slot, char key, std::string_view value);

// Every slot whose key is 'A'..'Z' moved to the position of its letter; other slots are
// dropped; of two slots with one letter the later wins.
SlotTable sortSlots(const SlotTable& table);

struct SlotMismatch {
    char storedKey;
    char requestKey;
};
// Sorts both tables (the request in place, which is why echoed replies carry their slots
// in letter order), then copies the request's value into every stored slot of the same
// letter. A letter present in only one table is left alone and reported: a request never
// adds or removes a letter.
std::vector<SlotMismatch> mergeSlots(SlotTable& stored, SlotTable& request);

}  // namespace kavri::maint
