// The channel records of a test's host as the GUI reads them ($KAVRI_ROOT/dev/shm/kavriData),
// element by element, and a stale text a test plants in one to see who rewrites it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "datakavri/datakavri.h"
#include "host_utils/channel_records.h"
#include "posix/unique_fd.h"

namespace kavri::testsupport {

class HostRecords {
public:
    explicit HostRecords(const std::string& path)
        : m_path(path), m_map(ChannelRecordsMap::openForReading(ChannelRecordsObject::file(path)))
    {}
    const ChannelRecordsMap& map() const { return m_map; }
    // An element's text, "<none>" for a missing channel.
    std::string text(uint32_t ch, KavriElement element) const
    {
        const char* field = at(ch, element);
        return field != nullptr ? std::string(field, ::strnlen(field, KavriData::kavriMap[element].size)) : "<none>";
    }
    // A 32-bit or double number element (a switch reads 0 or 1), -12345 for a missing channel.
    double number(uint32_t ch, KavriElement element) const
    {
        const char* field = at(ch, element);
        if (field == nullptr) return -12345;
        if (KavriData::kavriMap[element].type == TYPE_DOUBLE) {
            double value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        if (KavriData::kavriMap[element].type == TYPE_UINT32) {
            uint32_t value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        int32_t value = 0;
        std::memcpy(&value, field, sizeof value);
        return value;
    }
    // Writes the text and its terminator into a text element of record ch, as another writer
    // of the object would.
    bool plant(uint32_t ch, KavriElement element, const std::string& value) const
    {
        const kavri::UniqueFd fd(::open(m_path.c_str(), O_RDWR | O_CLOEXEC));
        const off_t offset =
            static_cast<off_t>((ch - 1) * kavri::kChannelRecordSize + KavriData::kavriMap[element].pos);
        return fd && value.size() < KavriData::kavriMap[element].size &&
               ::pwrite(fd.get(), value.c_str(), value.size() + 1, offset) == static_cast<ssize_t>(value.size() + 1);
    }

private:
    const char* at(uint32_t ch, KavriElement element) const
    {
        if (!m_map.mapped() || ch < 1 || ch > m_map.channels()) return nullptr;
        return static_cast<const char*>(m_map.data()) + (ch - 1) * kavri::kChannelRecordSize +
               KavriData::kavriMap[element].pos;
    }
    std::string m_path;
    kavri::ChannelRecordsMap m_map;
};

}  // namespace kavri::testsupport
