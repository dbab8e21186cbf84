/*
 * Keeps a copy of each file read, per path, and invalidates copies from inotify events on their
 * folders. A reader calls lookUp first. On a miss it calls beforeRead to watch the folder and get
 * a ticket, reads the file itself, and then passes the result to keep. Every call first drains
 * queued events under one mutex, counting each event and dropping copies of changed names or of
 * lost folders. keep stores the copy only if that count still equals the ticket. If the inotify
 * descriptor, opened on first use, cannot be created, nothing is ever kept.
 */
#include "state_cache.h"

#include "posix/files.h"
#include "posix/unique_fd.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

namespace kavri::sim_board::state_cache {

namespace {

// These events can change a file's content or its existence, or remove the watched folder itself.
constexpr uint32_t kChanges =
    IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Copies kept at most; past it the oldest folder's go (a test process walks many roots).
constexpr size_t kCopyLimit = 1024;

class Cache {
public:
    std::optional<Copy> lookUp(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // When drain fails for lack of inotify, a miss is reported so the caller reads the file.
        if (!drain()) return std::nullopt;
        const auto found = m_copies.find(path);
        if (found == m_copies.end()) return std::nullopt;
        return found->second;
    }

    std::optional<uint64_t> beforeRead(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!drain()) return std::nullopt;
        const std::string folder = folderOf(path);
        // Each folder is watched once, and m_watches and m_folders map between folder and
        // descriptor in both directions.
        if (m_watches.find(folder) == m_watches.end()) {
            // IN_ONLYDIR makes the watch fail when the path is not a directory.
            const int watch = ::inotify_add_watch(m_inotify.get(), folder.c_str(), kChanges | IN_ONLYDIR);
            if (watch < 0) return std::nullopt;
            m_watches[folder] = watch;
            m_folders[watch] = folder;
        }
        // The ticket is the event count at this moment, so the caller's read must come after this
        // call.
        return m_changes;
    }

    void keep(const std::string& path, uint64_t ticket, const Copy& copy)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Draining first counts any event queued during the caller's read. For example, ticket 7
        // with one event in between gives m_changes 8, and nothing is kept.
        if (!drain() || ticket != m_changes) return;
        // At the limit every copy is dropped at once, while the watches stay.
        if (m_copies.size() >= kCopyLimit) m_copies.clear();
        m_copies[path] = copy;
    }

private:
    // Reads the events queued so far and drops the copies they touch; false without inotify.
    bool drain()
    {
        if (!m_inotify) {
            if (m_failed) return false;
            // Non-blocking, so read returns -1 once the queue is empty and the loop below ends.
            m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
            if (!m_inotify) {
                // m_failed stops inotify_init1 from being retried on every call.
                m_failed = true;
                return false;
            }
        }
        alignas(inotify_event) char buffer[8192];
        ssize_t got;
        while ((got = ::read(m_inotify.get(), buffer, sizeof buffer)) > 0) {
            // Each record is a header followed by len bytes of name. The loop stops when less than
            // a header remains.
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                inotify_event event;
                std::memcpy(&event, buffer + at, sizeof event);
                const char* name = buffer + at + sizeof event;
                // The name is NUL-padded up to len, and strnlen trims the padding.
                forget(event, event.len > 0 ? std::string(name, strnlen(name, event.len)) : std::string());
                at += static_cast<ssize_t>(sizeof event + event.len);
            }
        }
        return true;
    }

    void forget(const inotify_event& event, const std::string& name)
    {
        // Any change counts, so a read that began before it is not kept.
        ++m_changes;
        // An overflow means events were lost, so all copies go; its descriptor is -1 and matches
        // no folder.
        if (event.mask & IN_Q_OVERFLOW) {
            m_copies.clear();
            return;
        }
        const auto folder = m_folders.find(event.wd);
        if (folder == m_folders.end()) return;
        // A deleted or moved folder loses all its copies. IN_IGNORED means the watch is gone, so
        // both maps forget it and the next beforeRead watches the folder again.
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            dropFolder(folder->second);
            if (event.mask & IN_IGNORED) {
                m_watches.erase(folder->second);
                m_folders.erase(folder);
            }
            return;
        }
        // An event with no name concerns the folder itself, which is already handled above.
        if (name.empty()) return;
        m_copies.erase(folder->second + "/" + name);
    }

    void dropFolder(const std::string& folder)
    {
        for (auto copy = m_copies.begin(); copy != m_copies.end();) {
            // Paths are compared by their direct folder, so copies in subfolders stay.
            if (folderOf(copy->first) == folder)
                copy = m_copies.erase(copy);
            else
                ++copy;
        }
    }

    std::mutex m_mutex;
    UniqueFd m_inotify;
    bool m_failed = false;
    uint64_t m_changes = 0;
    std::map<std::string, int> m_watches;
    std::map<int, std::string> m_folders;
    std::map<std::string, Copy> m_copies;
};

Cache& cache()
{
    // One cache per process, built on first use.
    static Cache theCache;
    return theCache;
}

}  // namespace

std::optional<Copy> lookUp(const std::string& path)
{
    return cache().lookUp(path);
}

std::optional<uint64_t> beforeRead(const std::string& path)
{
    return cache().beforeRead(path);
}

void keep(const std::string& path, uint64_t ticket, const Copy& copy)
{
    cache().keep(path, ticket, copy);
}

}  // namespace kavri::sim_board::state_cache
