// The slot table the service holds and flash.inf on disk (platform/devconfig's codec, shared
// with module_scpi_server's DeviceConfig).
//
// Every change is merged into the file as it is now, under the file's side lock, so letters
// that module_scpi_server stored meanwhile are kept; when the file holds no letter at all
// (missing or emptied), the change starts from the table held. A read that fails keeps the
// last good table; with none ever read, there is no table.
#pragma once

#include "maint/slot_table.h"

#include <functional>
#include <optional>
#include <string>

namespace udp_service {

class FlashInfStore {
public:
    explicit FlashInfStore(std::string path);

    // Reads the file again (readFlashInf). False when it cannot be read: the table held stays.
    bool reload();

    // The table held, or null when no read has succeeded yet.
    const kavri::maint::SlotTable* table() const { return m_table ? &*m_table : nullptr; }

    // Lets `change` edit the table and writes it when `change` answers true: 1 written, 0
    // declined, a negated errno when the file could not be written (the table held then
    // keeps the change and the old file stays). Nothing happens without a table held (-ENOENT).
    int update(const std::function<bool(kavri::maint::SlotTable&)>& change);

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::optional<kavri::maint::SlotTable> m_table;
};

}  // namespace udp_service
