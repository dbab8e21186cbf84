// The one way files are replaced: a crash, a full disk or a concurrent writer never leaves
// a file half written. The data go to a new temporary file with a unique name in the
// target's folder (".<name>.tmp<random>", so listings that skip hidden names never show it;
// created with O_EXCL | O_NOFOLLOW, so a leftover or planted link is never written through),
// which is written, synced, closed and renamed over the target; then the folder is synced.
// The rename replaces whatever sits at the target, a link included, without following it.
//
// Processes that read, change and write back the same file serialise on a side lock file
// (an flock on "<name>.lock", e.g. "flash.inf.lock"), never on the file itself, which every
// replacement swaps for a new one.
#pragma once

#include "posix/file_result.h"
#include "posix/unique_fd.h"

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavri {

// Characters the name of a temporary adds to its target's name (".", ".tmp" and eight random
// characters), and so the longest file name a replacement can write on a file system whose
// names hold at most 255 bytes (those of the boards and of the simulation).
constexpr size_t kTemporaryNameExtra = 13;
constexpr size_t kLongestReplaceableName = 255 - kTemporaryNameExtra;

struct ReplaceOptions {
    // Permission bits of the new file, less the umask unless exactMode is set.
    mode_t mode = 0666;
    bool exactMode = false;
    // A regular file at the target passes on its permission bits (instead of mode) and,
    // with keepExistingOwner, its owner and group.
    bool keepExistingMode = false;
    bool keepExistingOwner = false;
    // When set, an exclusive flock on this side file is held from before the read (of
    // updateFile) until the replacement is done.
    std::string lockPath;
    std::chrono::milliseconds lockWait{5000};
    // A fixed temporary instead of a unique one, for a single writer whose partial file is
    // known by name (a transfer's "<name>.part"): a regular file left there by an earlier run is
    // truncated and used again; a link or anything else there is refused (step Create).
    std::string temporaryPath;
    // Fault injection: a non-zero errno answered for a step makes it fail as if its call had.
    std::function<int(FileStep)> injectFault;
};

// Replaces path with size bytes of data. Before the rename a failure leaves the target
// untouched and no temporary behind; a failed folder sync (FolderFsync) comes after it.
// A folder that cannot be opened for the sync is not a failure (some file systems refuse).
FileResult replaceFile(const std::string& path, const void* data, size_t size, const ReplaceOptions& options = {});

// Replaces path with what writeContent writes to the descriptor it is given; it answers
// false (errno set) when writing failed.
FileResult replaceFile(const std::string& path, const std::function<bool(int fd)>& writeContent,
                       const ReplaceOptions& options = {});

namespace detail {
struct PendingReplacement;
}

// A replacement written in pieces as they arrive (a transfer, a copy): begin() creates the
// temporary beside the target, write() appends to it, commit() finishes as replaceFile does
// (mode, sync, close, rename, folder sync). Until the rename the target is untouched; a failed
// step, discard(), a new begin() or the destructor removes the temporary. No side lock is taken.
class StreamingReplacement {
public:
    StreamingReplacement();
    ~StreamingReplacement();
    StreamingReplacement(const StreamingReplacement&) = delete;
    StreamingReplacement& operator=(const StreamingReplacement&) = delete;

    FileResult begin(const std::string& path, const ReplaceOptions& options = {});
    // False (errno set) when the write failed; the temporary is then gone and commit() fails.
    bool write(const void* data, size_t size);
    FileResult commit();
    void discard();
    // A temporary is open and takes writes.
    bool active() const { return m_pending != nullptr; }

private:
    std::unique_ptr<detail::PendingReplacement> m_pending;
    ReplaceOptions m_options;
    FileResult m_result;
};

// The edit of a read-merge-write: gets the file's content (empty and existed false when the
// file is missing) and answers 1 to write the edited content back, 0 to leave the file as it
// is, or a negated errno to fail (step Merge).
using MergeFunction = std::function<int(std::string& content, bool existed)>;

// Read-merge-write, under options.lockPath when set: reads at most maxSize bytes of the file,
// lets merge edit them and replaces the file with the result. ok() and not replaced() when
// merge answered 0.
FileResult updateFile(const std::string& path, size_t maxSize, const MergeFunction& merge,
                      const ReplaceOptions& options = {});

// The name of the file a temporary of a replacement stands in for: "<name>" for a name of
// the form ".<name>.tmp" followed by eight letters or digits (without any folder), or empty for
// any other name. For sweeping up the temporaries of writers that were killed before the rename.
std::string temporaryTargetName(const std::string& temporaryName);

// A temporary that could not be removed, with the errno of the failed unlink.
struct KeptTemporary {
    std::string name;
    int error = 0;
};

// Removes from the folder (not below it) every regular file whose name is the temporary of a
// replacement of a file `isTarget` accepts; links and folders are never touched. Answers the
// names removed; `kept`, when given, receives those that could not be. Only for temporaries
// no live writer can be using (at start, or under the target's side lock).
std::vector<std::string> removeTemporaries(const std::string& folder,
                                           const std::function<bool(const std::string& target)>& isTarget,
                                           std::vector<KeptTemporary>* kept = nullptr);

// Takes an exclusive flock on lockPath (created with mode 0644 when missing; a link there is
// refused), waiting at most `wait` for another holder: the lock is held while `held` stays
// open. Failed steps: LockOpen, or Lock (EWOULDBLOCK once the wait is over).
FileResult lockSideFile(const std::string& lockPath, std::chrono::milliseconds wait, UniqueFd& held);

}  // namespace kavri
