// The host's channel records as a reader in another process maps them (the GUI's way):
// element texts and numbers of $KAVRI_ROOT/dev/shm/kavriData by channel and tag.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "datakavri/datakavri.h"
#include "host_utils/channel_records.h"

namespace sdk_test_host {

class Records final {
public:
    explicit Records(const std::string& path)
        : m_map(kavri::ChannelRecordsMap::openForReading(kavri::ChannelRecordsObject::file(path)))
    {}
    const kavri::ChannelRecordsMap& map() const { return m_map; }
    std::string text(uint32_t ch, KavriElement element) const
    {
        const char* field = at(ch, element);
        return field != nullptr ? std::string(field, ::strnlen(field, KavriData::kavriMap[element].size)) : "<none>";
    }
    double number(uint32_t ch, KavriElement element) const
    {
        const char* field = at(ch, element);
        if (field == nullptr) return -12345;
        if (KavriData::kavriMap[element].type == TYPE_DOUBLE) {
            double value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        int32_t value = 0;
        std::memcpy(&value, field, sizeof value);
        return value;
    }

private:
    const char* at(uint32_t ch, KavriElement element) const
    {
        if (!m_map.mapped() || ch < 1 || ch > m_map.channels()) return nullptr;
        return static_cast<const char*>(m_map.data()) + (ch - 1) * kavri::kChannelRecordSize +
               KavriData::kavriMap[element].pos;
    }
    kavri::ChannelRecordsMap m_map;
};

}  // namespace sdk_test_host
