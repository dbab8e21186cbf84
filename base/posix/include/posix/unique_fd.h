// A file descriptor with one owner: closed when the owner goes, moved but never copied.
#pragma once

#include <sys/types.h>

#include <string>

namespace kavri {

class UniqueFd final {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives the descriptor up without closing it.
    int release() noexcept;
    // Closes the descriptor held (errors ignored) and takes fd.
    void reset(int fd = -1) noexcept;
    // Closes now and tells whether the close succeeded: a failed close may have lost written
    // data. errno is kept from the close. True when nothing was held.
    bool close() noexcept;

private:
    int m_fd = -1;
};

// A pipe; both ends close on exec unless flags say otherwise. False (errno set) on failure.
bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd, int flags = -1);

// Opens path (flags | O_CLOEXEC | O_NONBLOCK, so a FIFO planted there cannot block the
// open) and keeps it only when it is a regular file; otherwise invalid, with errno set
// (EINVAL for a file of another kind). Add O_NOFOLLOW to flags to refuse a link.
UniqueFd openRegular(const std::string& path, int flags, mode_t mode = 0644);

}  // namespace kavri
