// Replies whose bytes are fixed by the protocol rather than built in a transfer.
#pragma once

#include <cstdint>

#include "maint/option_word.h"
#include "maint/packet.h"
#include "maint/slot_table.h"

namespace kavri::maint {

// Bytes 4-7 of the module's identity reply. Read as `block` and `size` they say 256 and
// 800, although 832 data bytes follow; the maintenance tool expects exactly these bytes.
constexpr std::uint8_t kIdentityHeaderMark[4] = {0x01, 0x00, 0x03, 0x20};
// The identity line a module answers with when it has no slot table.
constexpr char kDefaultIdentityLine[] = "Orvak Electronics,ZRX6935D,INST581642,0.00.01\n";

// The module's "MXID" reply, built fresh (854 bytes): opcode, the mark above, `mac`, a
// zero `stateMode`, `info` and `unused`, then the slot table, or the default identity
// line and zeros when `table` is null.
Datagram identityReply(const SlotTable* table, const std::uint8_t (&mac)[6]);

// The "MXCT" reply: the request's header with `size` 128 and the table as payload
// (150 bytes).
Datagram optionTableReply(const ORVAK_PACKET& request, const OptionTable& table);

// The module's "MXIP" and "MXOT" echo: the request with its slots in letter order
// (854 bytes).
Datagram slotTableEcho(const ORVAK_PACKET& request, const SlotTable& sortedSlots);

}  // namespace kavri::maint
