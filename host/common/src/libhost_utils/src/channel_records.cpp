#include "host_utils/channel_records.h"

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

// Closes the descriptor when the scope ends, keeping errno for the caller.
struct ClosingFd {
    int fd;
    ~ClosingFd()
    {
        if (fd < 0) return;
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
};

int openObject(const ChannelRecordsObject& object, int flags)
{
    if (object.isPosixObject()) return ::shm_open(object.name().c_str(), flags, kObjectMode);
    if (object.name().empty()) {
        errno = ENOENT;
        return -1;
    }
    if ((flags & O_CREAT) != 0) {
        const size_t slash = object.name().rfind('/');
        if (slash != std::string::npos && slash > 0) makeDirectories(object.name().substr(0, slash));
    }
    const int fd = ::open(object.name().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kObjectMode);
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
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
    return result == 0 || errno == ENOENT;
}

ChannelRecordsMap ChannelRecordsMap::openForWriting(const ChannelRecordsObject& object, size_t bytes)
{
    // No O_EXCL: an object left by an earlier run is taken over with its bytes.
    const ClosingFd fd{openObject(object, O_RDWR | O_CREAT)};
    if (fd.fd < 0) return failure(Step::Open, errno);
    // An object made with wider permissions (or under another umask) is narrowed too.
    if (::fchmod(fd.fd, kObjectMode) != 0) return failure(Step::Mode, errno);
    if (::ftruncate(fd.fd, static_cast<off_t>(bytes)) != 0) return failure(Step::Size, errno);
    return mapWhole(fd.fd, bytes, PROT_READ | PROT_WRITE);
}

ChannelRecordsMap ChannelRecordsMap::openForReading(const ChannelRecordsObject& object)
{
    const ClosingFd fd{openObject(object, O_RDONLY)};
    if (fd.fd < 0) return failure(Step::Open, errno);
    struct stat info {};
    if (::fstat(fd.fd, &info) != 0) return failure(Step::Size, errno);
    return mapWhole(fd.fd, static_cast<size_t>(info.st_size), PROT_READ);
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

ChannelRecordsMap::ChannelRecordsMap(ChannelRecordsMap&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_failedStep(other.m_failedStep), m_error(other.m_error)
{}

ChannelRecordsMap& ChannelRecordsMap::operator=(ChannelRecordsMap&& other) noexcept
{
    if (this != &other) {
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
