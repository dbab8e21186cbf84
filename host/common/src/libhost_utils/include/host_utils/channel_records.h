// The channel records "/kavriData": one 1816-byte settings record per channel, back to back,
// record k at byte (k - 1) x 1816, no header. The host service is the only writer; the GUI
// and the tests read them.
//
// Where the object lives:
//   - the board build (KAVRI_HARDWARE) uses the POSIX shared-memory object "/kavriData";
//   - every other build maps the file builtinPath("/dev/shm/kavriData") the same way
//     (MAP_SHARED), so each KAVRI_ROOT has its own object and tests and simulators never
//     share one. Without KAVRI_ROOT such a build has no object: opening fails.
//
// The writer creates the object or takes the one an earlier run left (its bytes stay, up to
// the new size), sets its permission bits to 0644 whatever they were, sizes it and maps it
// read-write. A reader maps the whole object read-only and counts whole records only:
// channels = size / 1816. Neither keeps the descriptor open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavri {

constexpr size_t kChannelRecordSize = 1816;

// Where a channel-records object lives.
class ChannelRecordsObject {
public:
    // This build's "/kavriData" (see above).
    static ChannelRecordsObject standard();
    // The POSIX shared-memory object of that name ("/name"), in any build.
    static ChannelRecordsObject posixObject(std::string name);
    // A file at that path.
    static ChannelRecordsObject file(std::string path);

    bool isPosixObject() const { return m_posix; }
    // The shared-memory name or the file path.
    const std::string& name() const { return m_name; }

    // Removes the object's name (the mappings stay valid); true when it is gone.
    bool remove() const;

private:
    ChannelRecordsObject(bool posix, std::string name) : m_posix(posix), m_name(std::move(name)) {}

    bool m_posix;
    std::string m_name;
};

// A mapping of the channel records; unmapped when destroyed. Move-only.
class ChannelRecordsMap {
public:
    enum class Step {
        None,  // mapped
        Open,  // the object could not be opened (or created)
        Mode,  // its permission bits could not be set
        Size,  // its size could not be set or read
        Map,   // it could not be mapped (an empty object cannot)
    };

    // Writer: `bytes` is the object's new size, channels x kChannelRecordSize for the host.
    static ChannelRecordsMap openForWriting(const ChannelRecordsObject& object, size_t bytes);
    // Reader: the whole object, read-only.
    static ChannelRecordsMap openForReading(const ChannelRecordsObject& object);

    ChannelRecordsMap() = default;
    ~ChannelRecordsMap();
    ChannelRecordsMap(ChannelRecordsMap&& other) noexcept;
    ChannelRecordsMap& operator=(ChannelRecordsMap&& other) noexcept;
    ChannelRecordsMap(const ChannelRecordsMap&) = delete;
    ChannelRecordsMap& operator=(const ChannelRecordsMap&) = delete;

    bool mapped() const { return m_data != nullptr; }
    // Null unless mapped; a reader's mapping must not be written.
    void* data() const { return m_data; }
    size_t size() const { return m_size; }
    // Whole records in the mapping.
    uint32_t channels() const { return static_cast<uint32_t>(m_size / kChannelRecordSize); }

    // What failed, and its errno, when not mapped.
    Step failedStep() const { return m_failedStep; }
    int error() const { return m_error; }

private:
    static ChannelRecordsMap mapWhole(int fd, size_t bytes, int protection);
    static ChannelRecordsMap failure(Step step, int error);
    void release();

    void* m_data = nullptr;
    size_t m_size = 0;
    Step m_failedStep = Step::Open;
    int m_error = 0;
};

}  // namespace kavri
