// The lock of a writable option table. Rendering the option text writes a table's `defaults`
// on one thread (the SCPI server's "*OPT?" and the channel-record sync) while the option-table
// query and the maintenance server's "MXCT" read it on theirs: each table has one lock, which
// the rendering holds and every copy-out of the table takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace OrvakElec::Kavri {

// The lock of the table at `table` (one per address, made at first use).
std::mutex& optionTableLock(const void* table);

// The `size` bytes at `table`, copied under its lock; empty for a null table.
std::vector<uint8_t> copyOptionTable(const void* table, size_t size);

}  // namespace OrvakElec::Kavri
