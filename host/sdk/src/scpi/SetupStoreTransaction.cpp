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

// Makes renames and removals in a folder durable; a folder that cannot be synced is only logged.
void syncFolder(const std::string& folder)
{
    const kavri::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0)
        kavri::syslogMirror(LOG_WARNING, "Setup store: cannot sync %s (%s)", folder.c_str(), std::strerror(errno));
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

std::string SetupStoreTransaction::stage(const std::string& target)
{
    const std::string prefix = m_folder + "/";
    if (m_folder.empty() || m_committed || target.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string relative = target.substr(prefix.size());
    if (!validRelative(relative)) return {};
    // A rename over a folder would fail after the commit, half way through the store.
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return {};
    m_staged.push_back({relative, target, target + kPendingSuffix});
    return m_staged.back().pending;
}

bool SetupStoreTransaction::commit()
{
    if (m_staged.empty() || m_committed) return false;
    std::string mark;
    for (const Staged& file : m_staged) mark += file.relative + "\n";
    const kavri::FileResult written = kavri::replaceFile(markPath(), mark.data(), mark.size());
    if (!written.replaced()) {
        kavri::syslogMirror(LOG_ERR, "Setup store: commit mark not written: %s", written.describe().c_str());
        discard();
        return false;
    }
    // From here on the store has happened: a crash is completed by the next start.
    m_committed = true;
    bool renamed = true;
    std::set<std::string> folders;
    for (size_t k = 0; k < m_staged.size(); ++k) {
        const Staged& file = m_staged[k];
        if (::rename(file.pending.c_str(), file.target.c_str()) != 0) {
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot rename %s into place (%s); the next start completes it",
                                file.pending.c_str(), std::strerror(errno));
            renamed = false;
        }
        folders.insert(channelFolder(m_folder, file.relative));
        kavri::simCrashPoint("setup-rename-" + std::to_string(k + 1));
    }
    for (const std::string& folder : folders) syncFolder(folder);
    if (!renamed) return false;
    if (::unlink(markPath().c_str()) != 0)
        kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", markPath().c_str(), std::strerror(errno));
    syncFolder(m_folder);
    return true;
}

void SetupStoreTransaction::discard()
{
    for (const Staged& file : m_staged)
        if (::unlink(file.pending.c_str()) != 0 && errno != ENOENT)
            kavri::syslogMirror(LOG_ERR, "Setup store: cannot remove %s (%s)", file.pending.c_str(),
                                std::strerror(errno));
    m_staged.clear();
}

bool SetupStoreTransaction::completeInterrupted(const std::string& presetFolder)
{
    if (presetFolder.empty()) return true;
    const std::string markPath = presetFolder + "/" + kMarkName;
    std::string mark;
    const kavri::FileResult read = kavri::readFile(markPath, mark, kMarkLimit + 1, O_NOFOLLOW);
    if (read.ok()) {
        std::vector<std::string> relatives;
        if (mark.size() > kMarkLimit || !parseMark(mark, relatives)) {
            // Marks are written whole: this one is not ours, and names nothing to complete.
            kavri::syslogMirror(LOG_ERR, "Setup store: %s names no store, removed", markPath.c_str());
            ::unlink(markPath.c_str());
        } else {
            size_t completed = 0;
            bool whole = true;
            std::set<std::string> folders;
            for (const std::string& relative : relatives) {
                const std::string target = presetFolder + "/" + relative;
                const std::string pending = target + kPendingSuffix;
                folders.insert(channelFolder(presetFolder, relative));
                if (::rename(pending.c_str(), target.c_str()) == 0) {
                    ++completed;
                } else if (errno != ENOENT) {  // a missing one was renamed before the crash
                    kavri::syslogMirror(LOG_ERR, "Setup store: cannot complete %s (%s)", target.c_str(),
                                        std::strerror(errno));
                    whole = false;
                }
            }
            for (const std::string& folder : folders) syncFolder(folder);
            // Kept, with its pending files, so that the next start tries again.
            if (!whole) return false;
            ::unlink(markPath.c_str());
            syncFolder(presetFolder);
            kavri::syslogMirror(LOG_WARNING, "Setup store interrupted by a restart completed: %zu file(s) renamed",
                                completed);
        }
    } else if (read.failedStep != kavri::FileStep::Open || read.error != ENOENT) {
        // A mark that exists but cannot be read may still be a committed store's.
        kavri::syslogMirror(LOG_ERR, "Setup store: cannot read %s: %s", markPath.c_str(), read.describe().c_str());
        return false;
    }
    for (char channel = '1'; channel <= '4'; ++channel) removePendingFiles(presetFolder + "/" + channel);
    kavri::removeTemporaries(presetFolder, [](const std::string& target) { return target == kMarkName; });
    return true;
}
