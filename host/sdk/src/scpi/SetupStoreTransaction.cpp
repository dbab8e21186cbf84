#include "instrument_sdk/SetupStoreTransaction.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <utility>

#include "host_utils/atomic_file.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

namespace {

constexpr size_t kMarkLimit = 4096;
constexpr size_t kLongestName = 200;
constexpr char kJsonSuffix[] = ".json";

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "<channel>/<file>.json" with a channel 1..4 and a plain file name: all a mark may name.
bool validRelative(std::string_view relative)
{
    if (relative.size() < 3 || relative[0] < '1' || relative[0] > '4' || relative[1] != '/') return false;
    const std::string_view name = relative.substr(2);
    return name.size() > std::strlen(kJsonSuffix) && name.size() <= kLongestName && name[0] != '.' &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           endsWith(name, kJsonSuffix);
}

// The mark's lines, or false when one of them is not a file a store writes.
bool parseMark(const std::string& text, std::vector<std::string>& relatives)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // every line is ended: the mark is whole
        const std::string line = text.substr(start, end - start);
        if (!validRelative(line)) return false;
        relatives.push_back(line);
        start = end + 1;
    }
    return !relatives.empty();
}

// Makes renames and removals in a folder durable; false (logged) when the folder's sync failed. A
// folder that cannot be opened for it is no failure, as for every replaced file (some file
// systems refuse).
bool syncFolder(const std::string& folder, bool injectable)
{
    int error = 0;
    const kavri::SimFailure failure = injectable ? kavri::simFailure("setup", "folder-fsync") : kavri::SimFailure{};
    if (failure) {
        error = failure.codeOr(EIO);
    } else {
        const kavri::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd && ::fsync(fd.get()) != 0) error = errno;
    }
    if (error == 0) return true;
    kavri::syslogMirror(LOG_ERR, "Setup store: cannot sync %s (%s)", folder.c_str(), std::strerror(error));
    return false;
}

std::string channelFolder(const std::string& presetFolder, const std::string& relative)
{
    return presetFolder + "/" + relative.substr(0, 1);
}

// Removes the pending files of one channel folder, and the temporaries of their writers.
void removePendingFiles(const std::string& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return;
    std::vector<std::string> pending;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        struct stat info {};
        if (endsWith(name, SetupStoreTransaction::kPendingSuffix) &&
            ::lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
            pending.push_back(folder + "/" + name);
    }
    for (const std::string& path : pending) {
        if (::unlink(path.c_str()) == 0)
            kavri::syslogMirror(LOG_WARNING, "Setup store: removed %s (its store was not committed)", path.c_str());
        else
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", path.c_str(), std::strerror(errno));
    }
    kavri::removeTemporaries(
        folder, [](const std::string& target) { return endsWith(target, SetupStoreTransaction::kPendingSuffix); });
}

// The one way a store's files go into place, for a commit and for the completion of a mark that
// stands: renames the pending files the mark names (one already renamed is missing: its
// pending file is written and synced before the mark), syncs their folders, then removes the
// mark. False, with the mark kept, when a rename or a folder sync failed.
bool finishMarkedStore(const std::string& presetFolder, const std::vector<std::string>& relatives, size_t& renamed)
{
    bool whole = true;
    std::set<std::string> folders;
    for (size_t k = 0; k < relatives.size(); ++k) {
        const std::string target = presetFolder + "/" + relatives[k];
        const std::string pending = target + SetupStoreTransaction::kPendingSuffix;
        folders.insert(channelFolder(presetFolder, relatives[k]));
        const kavri::SimFailure injected = kavri::simFailure("setup", "rename");
        int error = 0;
        if (injected)
            error = injected.codeOr(EIO);
        else if (::rename(pending.c_str(), target.c_str()) != 0)
            error = errno;
        if (error == 0) {
            ++renamed;
        } else if (error != ENOENT) {
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot rename %s into place (%s)", pending.c_str(),
                                std::strerror(error));
            whole = false;
        }
        kavri::simCrashPoint("setup-rename-" + std::to_string(k + 1));
    }
    for (const std::string& folder : folders) whole = syncFolder(folder, true) && whole;
    if (!whole) return false;
    const std::string markPath = presetFolder + "/" + SetupStoreTransaction::kMarkName;
    if (::unlink(markPath.c_str()) != 0 && errno != ENOENT) {
        kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", markPath.c_str(), std::strerror(errno));
        return false;
    }
    // Not durable yet is harmless: a mark that comes back names files already in place.
    syncFolder(presetFolder, false);
    return true;
}

// completeStanding, its log line telling who completed the store.
bool completeMark(const std::string& presetFolder, const char* completedBy)
{
    if (presetFolder.empty()) return true;
    const std::string markPath = presetFolder + "/" + SetupStoreTransaction::kMarkName;
    std::string mark;
    const kavri::FileResult read = kavri::readFile(markPath, mark, kMarkLimit + 1, O_NOFOLLOW);
    if (read.failedStep == kavri::FileStep::Open && read.error == ENOENT) return true;
    if (!read.ok()) {
        // A mark that exists but cannot be read may still be a committed store's.
        kavri::syslogMirror(LOG_ERR, "Setup store: cannot read %s: %s", markPath.c_str(), read.describe().c_str());
        return false;
    }
    std::vector<std::string> relatives;
    if (mark.size() > kMarkLimit || !parseMark(mark, relatives)) {
        // Marks are written whole: this one is not ours, and names nothing to complete.
        kavri::syslogMirror(LOG_ERR, "Setup store: %s names no store, removed", markPath.c_str());
        if (::unlink(markPath.c_str()) != 0 && errno != ENOENT) {
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", markPath.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    size_t renamed = 0;
    if (!finishMarkedStore(presetFolder, relatives, renamed)) {
        kavri::syslogMirror(LOG_ERR, "Setup store named by %s not completed: setup commands are refused until it is",
                            markPath.c_str());
        return false;
    }
    kavri::syslogMirror(LOG_WARNING, "Setup store %s completed: %zu file(s) renamed", completedBy, renamed);
    return true;
}

}  // namespace

SetupStoreTransaction::SetupStoreTransaction(std::string presetFolder) : m_folder(std::move(presetFolder)) {}

SetupStoreTransaction::~SetupStoreTransaction()
{
    if (!m_committed) discard();
}

std::string SetupStoreTransaction::markPath() const
{
    return m_folder + "/" + kMarkName;
}

bool SetupStoreTransaction::begin()
{
    m_begun = !m_folder.empty() && !m_committed && completeStanding(m_folder);
    return m_begun;
}

std::string SetupStoreTransaction::stage(const std::string& target)
{
    const std::string prefix = m_folder + "/";
    if (!m_begun || m_committed || target.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string relative = target.substr(prefix.size());
    if (!validRelative(relative)) return {};
    // A rename over a folder would fail after the commit, half way through the store.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return {};
    m_staged.push_back({relative, target, target + kPendingSuffix});
    return m_staged.back().pending;
}

SetupStoreTransaction::Outcome SetupStoreTransaction::commit()
{
    if (m_staged.empty() || m_committed) return Outcome::NotStored;
    std::string mark;
    std::vector<std::string> relatives;
    for (const Staged& file : m_staged) {
        struct stat info {};
        // A mark takes a missing pending file for one already renamed.
        if (::lstat(file.pending.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            kavri::syslogMirror(LOG_ERR, "Setup store: %s was not written", file.pending.c_str());
            discard();
            return Outcome::NotStored;
        }
        mark += file.relative + "\n";
        relatives.push_back(file.relative);
    }
    std::string error;
    const kavri::ReplaceResult written = kavri::replaceFileAtomically(markPath(), mark.data(), mark.size(), &error);
    if (written != kavri::ReplaceResult::Ok) {
        kavri::syslogMirror(LOG_ERR, "Setup store: commit mark not written: %s", error.c_str());
        // A mark that is there but not durable must not complete a store reported as failed.
        if (written == kavri::ReplaceResult::FolderSyncFailed) ::unlink(markPath().c_str());
        discard();
        return Outcome::NotStored;
    }
    // From here on the store has happened: what is not finished now is completed later.
    m_committed = true;
    size_t renamed = 0;
    return finishMarkedStore(m_folder, relatives, renamed) ? Outcome::Stored : Outcome::Standing;
}

void SetupStoreTransaction::discard()
{
    for (const Staged& file : m_staged)
        if (::unlink(file.pending.c_str()) != 0 && errno != ENOENT)
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", file.pending.c_str(),
                                std::strerror(errno));
    m_staged.clear();
}

bool SetupStoreTransaction::completeStanding(const std::string& presetFolder)
{
    return completeMark(presetFolder, "left by a failure");
}

bool SetupStoreTransaction::completeInterrupted(const std::string& presetFolder)
{
    if (presetFolder.empty()) return true;
    // Kept, with its pending files, so that a setup command or the next start tries again.
    if (!completeMark(presetFolder, "interrupted by a restart")) return false;
    for (char channel = '1'; channel <= '4'; ++channel) removePendingFiles(presetFolder + "/" + channel);
    kavri::removeTemporaries(presetFolder, [](const std::string& target) { return target == kMarkName; });
    return true;
}
