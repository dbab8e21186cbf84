// The channel records a test's host keeps: the object "/kavriData" of this build under the
// test's KAVRI_ROOT ($KAVRI_ROOT/dev/shm/kavriData), made through the host's writer helper
// (host_utils/channel_records.h), so the code under test reads it as the GUI does.
//
// Fields are reached by element tag through the element map and written as the host writes
// for readers in another process: a 4- or 8-byte number in one atomic store, a text copied
// first and its terminator written last (at most 31 characters; longer texts are cut).
#pragma once

#include "datakavri/datakavri.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host_utils/channel_records.h"

namespace kavri::testsupport {

class ChannelRecords {
public:
    // `channels` portable-like records (1 to 4 for a real instrument; 5 for an oversized
    // object): the portable model's identity, limits and defaults, channel state On, the
    // SCPI port "5025". Null (with `error` set) when the object cannot be made.
    static std::unique_ptr<ChannelRecords> create(uint32_t channels, std::string* error = nullptr);
    // An object of exactly `bytes` zero bytes (1000 bytes, a size that is no multiple of a record).
    static std::unique_ptr<ChannelRecords> createRaw(size_t bytes, std::string* error = nullptr);

    // The records a host keeps under another KAVRI_ROOT (<root>/dev/shm/kavriData), mapped
    // read-only: the set functions write nothing. Null (with `error` set) when there are none.
    static std::unique_ptr<ChannelRecords> openForReading(const std::string& kavriRoot, std::string* error = nullptr);

    ~ChannelRecords() = default;
    ChannelRecords(const ChannelRecords&) = delete;
    ChannelRecords& operator=(const ChannelRecords&) = delete;

    // Whole records in the object, and its size in bytes.
    uint32_t channels() const { return m_map.channels(); }
    size_t size() const { return m_map.size(); }
    const std::string& path() const { return m_path; }

    // Typed field access; channels count from 1. A number element reads as a double (switches
    // 0 or 1); reads of a missing channel or element give 0 or "".
    double number(uint32_t channel, KavriElement element) const;
    std::string text(uint32_t channel, KavriElement element) const;
    // False (nothing written) for a missing channel or element, a text element given a number
    // or the reverse, and a number that its integer field cannot hold exactly.
    bool setNumber(uint32_t channel, KavriElement element, double value);
    bool setText(uint32_t channel, KavriElement element, std::string_view value);

    // A copy of a whole record (zeros for a missing channel).
    KAVRI_CONFIG record(uint32_t channel) const;

private:
    ChannelRecords(kavri::ChannelRecordsMap map, std::string path, bool writable = true);
    // The field of an element in a record, or null.
    char* field(uint32_t channel, KavriElement element) const;
    void fillPortable(uint32_t channel);

    kavri::ChannelRecordsMap m_map;
    std::string m_path;
    bool m_writable;
};

}  // namespace kavri::testsupport
