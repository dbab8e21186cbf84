/*
 * Opens the shared channel-record object and maps it whole: a POSIX shared-memory object on the
 * board, a plain file below the builtin /dev/shm path otherwise. The writer creates and sizes it,
 * and the reader maps whatever size it finds. Every failure returns a map that records the failed
 * step and errno instead of data. A map owns its mapping, can be moved but not copied, and unmaps
 * it when released or destroyed.
 */
#include "host_utils/channel_records.h"

#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kavri {

namespace {

constexpr mode_t kObjectMode = 0644;
constexpr const char* kObjectName = "/kavriData";

UniqueFd openObject(const ChannelRecordsObject& object, int flags)
{
    if (object.isPosixObject()) return UniqueFd(::shm_open(object.name().c_str(), flags | O_CLOEXEC, kObjectMode));
    // An empty file name would otherwise reach open; setting ENOENT gives callers an ordinary
    // missing-object error.
    if (object.name().empty()) {
        errno = ENOENT;
        return UniqueFd();
    }
    if ((flags & O_CREAT) != 0) makeDirectories(folderOf(object.name()));
    // O_NOFOLLOW refuses a link placed at the path.
    return openRegular(object.name(), flags | O_NOFOLLOW, kObjectMode);
}

}  // namespace

ChannelRecordsObject ChannelRecordsObject::standard()
{
    if (hardwareBuild()) return posixObject(kObjectName);
    return file(builtinPath(std::string("/dev/shm") + kObjectName));
}

ChannelRecordsObject ChannelRecordsObject::posixObject(std::string name)
{
    return ChannelRecordsObject(true, std::move(name));
}

ChannelRecordsObject ChannelRecordsObject::file(std::string path)
{
    return ChannelRecordsObject(false, std::move(path));
}

bool ChannelRecordsObject::remove() const
{
    const int result = m_posix ? ::shm_unlink(m_name.c_str()) : ::unlink(m_name.c_str());
    // The short-circuit keeps errno from being read after a success; an object that is already
    // gone counts as removed.
    return result == 0 || errno == ENOENT;
}

ChannelRecordsMap ChannelRecordsMap::openForWriting(const ChannelRecordsObject& object, size_t bytes)
{
    // No O_EXCL: an object left by an earlier run is taken over with its bytes.
    const UniqueFd fd = openObject(object, O_RDWR | O_CREAT);
    if (!fd) return failure(Step::Open, errno);
    // An object made with wider permissions (or under another umask) is narrowed too.
    if (::fchmod(fd.get(), kObjectMode) != 0) return failure(Step::Mode, errno);
    // Sets the size exactly: an object left larger by an earlier run is cut, and a smaller one
    // grows with zero bytes.
    if (::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0) return failure(Step::Size, errno);
    // The descriptor closes on return, but the mapping outlives it.
    return mapWhole(fd.get(), bytes, PROT_READ | PROT_WRITE);
}

ChannelRecordsMap ChannelRecordsMap::openForReading(const ChannelRecordsObject& object)
{
    const UniqueFd fd = openObject(object, O_RDONLY);
    if (!fd) return failure(Step::Open, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return failure(Step::Size, errno);
    // A zero-size object fails in mapWhole at Step::Map with EINVAL.
    return mapWhole(fd.get(), static_cast<size_t>(info.st_size), PROT_READ);
}

ChannelRecordsMap ChannelRecordsMap::mapWhole(int fd, size_t bytes, int protection)
{
    // An empty object cannot be mapped.
    if (bytes == 0) return failure(Step::Map, EINVAL);
    void* data = ::mmap(nullptr, bytes, protection, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return failure(Step::Map, errno);
    ChannelRecordsMap map;
    map.m_data = data;
    map.m_size = bytes;
    map.m_failedStep = Step::None;
    return map;
}

ChannelRecordsMap ChannelRecordsMap::failure(Step step, int error)
{
    ChannelRecordsMap map;
    map.m_failedStep = step;
    map.m_error = error;
    return map;
}

ChannelRecordsMap::~ChannelRecordsMap()
{
    release();
}

// Nulling the source's data keeps its destructor from unmapping what this map now owns.
ChannelRecordsMap::ChannelRecordsMap(ChannelRecordsMap&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_failedStep(other.m_failedStep), m_error(other.m_error)
{}

ChannelRecordsMap& ChannelRecordsMap::operator=(ChannelRecordsMap&& other) noexcept
{
    if (this != &other) {
        // Drops any mapping held before taking the other's.
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_failedStep = other.m_failedStep;
        m_error = other.m_error;
    }
    return *this;
}

void ChannelRecordsMap::release()
{
    if (m_data != nullptr) ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

}  // namespace kavri
