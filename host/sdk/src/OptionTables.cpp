/*
 * Gives each option-table address its own lifelong mutex and copies a table's bytes while holding
 * it.
 */
#include "instrument_sdk/OptionTables.h"

#include <cstring>
#include <map>
#include <memory>

namespace OrvakElec::Kavri {

std::mutex& optionTableLock(const void* table)
{
    static std::mutex registryLock;
    static std::map<const void*, std::unique_ptr<std::mutex>> locks;
    const std::lock_guard<std::mutex> guard(registryLock);
    // operator[] inserts an empty slot for a new address; entries are never erased, so returned
    // references stay valid.
    std::unique_ptr<std::mutex>& lock = locks[table];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

std::vector<uint8_t> copyOptionTable(const void* table, size_t size)
{
    if (!table) return {};
    std::vector<uint8_t> bytes(size);
    const std::lock_guard<std::mutex> guard(optionTableLock(table));
    std::memcpy(bytes.data(), table, size);
    return bytes;
}

}  // namespace OrvakElec::Kavri
