/*
 * Converts between flash.inf's table and the slot table by reading the same bytes through the
 * shared layout, and holds the last good table. reload replaces it from the file. update merges a
 * caller's edit into the file's current content through updateFlashInf, starting from the held
 * table when the file holds no letter, and keeps the edit in memory even when the write fails.
 */
#include "flash_inf_store.h"

#include "udp_log.h"

#include "devconfig/flash_inf.h"

#include <cerrno>
#include <cstring>

namespace udp_service {

namespace {

using kavri::maint::SlotTable;

static_assert(sizeof(devconfig::FlashInfTable) == kavri::maint::kSlotTableLength,
              "flash.inf's table and the packet's slot table share one layout");

SlotTable toSlots(const devconfig::FlashInfTable& table)
{
    return kavri::maint::decodeSlotTable(reinterpret_cast<const std::uint8_t*>(&table), sizeof table);
}

devconfig::FlashInfTable toFile(const SlotTable& slots)
{
    std::uint8_t bytes[kavri::maint::kSlotTableLength];
    // Slots are sorted before encoding, so what is written is always in sortSlots order.
    kavri::maint::encodeSlotTable(kavri::maint::sortSlots(slots), bytes);
    devconfig::FlashInfTable table;
    std::memcpy(&table, bytes, sizeof table);
    return table;
}

bool holdsNoLetter(const SlotTable& table)
{
    for (const auto& slot : table)
        if (slot.key != 0) return false;
    return true;
}

}  // namespace

FlashInfStore::FlashInfStore(std::string path) : m_path(std::move(path)) {}

bool FlashInfStore::reload()
{
    devconfig::FlashInfTable read;
    std::string why;
    size_t malformed = 0;
    if (devconfig::readFlashInf(m_path, read, &why, &malformed) < 0) {
        UDP_LOG(LogLevel_ERROR, "Failed to open %s configuration file", m_path.c_str());
        UDP_LOG(LogLevel_ERROR, "%s - %s", __func__, why.c_str());
        return false;
    }
    if (malformed > 0) UDP_LOG(LogLevel_WARN, "%s: %zu malformed lines skipped", m_path.c_str(), malformed);
    m_table = toSlots(read);
    return true;
}

int FlashInfStore::update(const std::function<bool(SlotTable&)>& change)
{
    if (!m_table) return -ENOENT;
    std::optional<SlotTable> changed;
    devconfig::FlashInfTable now;
    std::string why;
    const int result = devconfig::updateFlashInf(
        m_path,
        [&](devconfig::FlashInfTable& onDisk) {
            SlotTable table = toSlots(onDisk);
            // A missing or emptied file would otherwise discard the held letters, so the edit
            // starts from the held table.
            if (holdsNoLetter(table)) table = *m_table;
            if (!change(table)) return false;
            changed = table;
            onDisk = toFile(table);
            return true;
        },
        &now, &why);
    if (result >= 0) {
        const SlotTable onDisk = toSlots(now);
        // An all-empty table read back does not replace the held one.
        if (!holdsNoLetter(onDisk)) m_table = onDisk;
        return result;
    }
    UDP_LOG(LogLevel_ERROR, "writeFlashInf - %s", why.c_str());
    // The file stays as it was; the table held keeps the change.
    if (!changed) {
        SlotTable table = *m_table;
        if (change(table)) changed = table;
    }
    if (changed) m_table = kavri::maint::sortSlots(*changed);
    return result;
}

}  // namespace udp_service
