/*
 * Copies a ZRX module upgrade package from its medium into a fixed upgrade folder, then asks the
 * host through the event handler to start the upgrade. doZRXUpdate checks the manifest with
 * updatePackageFound and makes sure the folder exists, creating it if needed. It then copies the
 * package with copyPackage, logs the copy and calls sendGuiSoftUpdate. Each failing step reports
 * through updateFailed under the ZRX title and returns that result. copyPackage streams the source
 * into replaceFile through copyAll, so the target changes only after the whole copy succeeds.
 */
#include "gui_common/datafw.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/system_ops.h"
#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "qtlog/logmanager.h"
#include "sim_env/sim_env.h"
#include "update_start.h"

#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// Passed through kavri::builtinPath before use, and doZRXUpdate strips its trailing slashes.
constexpr const char* kUpgradeFolder = "/home/kavri/orvak/upgrade/kavrix/";
// Bytes copyAll moves per read and write: 64 × 1024 = 65536.
constexpr size_t kCopyChunk = 64 * 1024;

// Logs only when a Logger instance exists. A null a2 becomes an empty QVariant, so a format with
// one argument gets no second value.
void logInfo(const char* function, int line, const QString& format, const QString& a1, const QString& a2 = QString())
{
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtInfoMsg, format, a1,
                              a2.isNull() ? QVariant() : QVariant(a2));
}

const QString kTitle = QStringLiteral("ZRX Update");

// Every failure shares kTitle, and doZRXUpdate returns whatever updateFailed gives back.
bool fail(QWidget* parent, const QString& text)
{
    return updateFailed(parent, kTitle, text);
}

// True only when stat succeeds and the path is a directory, so a missing path or a plain file
// gives false. stat follows links, so a link to a directory counts.
bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A read shorter than the buffer is taken as the end of input. A 150000-byte file reads 65536,
// 65536 and then 18928, and the short third read returns true. A 131072-byte file needs a third
// read of 0, which writes nothing and returns true. Any read or write error returns false.
bool copyAll(int from, int to)
{
    std::vector<char> buffer(kCopyChunk);
    for (;;) {
        const ssize_t got = kavri::readFully(from, buffer.data(), buffer.size());
        if (got < 0) return false;
        if (got > 0 && !kavri::writeFully(to, buffer.data(), static_cast<size_t>(got))) return false;
        if (static_cast<size_t>(got) < buffer.size()) return true;
    }
}

// Copies `source` over `target` by the one file replacement (a hidden temporary the host's
// package search never takes, synced and renamed). On failure the target is untouched.
bool copyPackage(const std::string& source, const std::string& target)
{
    // A source that cannot be opened returns false before replaceFile runs, so the target is never
    // touched.
    const kavri::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    kavri::ReplaceOptions options;
    // The replaced file gets mode 0644: read and write for the owner, read for everyone else.
    options.mode = 0644;
    options.exactMode = true;
    return kavri::replaceFile(
               target, [&](int out) { return copyAll(in.get(), out); }, options)
        .ok();
}

}  // namespace

bool doZRXUpdate(MANIFEST_DATA* manifest, QWidget* parent, EventHandler* handler)
{
    if (!updatePackageFound(manifest, parent, kTitle)) return false;
    const QString packagePath = manifest->packagePath;

    // Trailing slashes are trimmed, but a lone "/" is kept. For example, "/a/b//" becomes "/a/b",
    // and folderText adds exactly one slash back.
    std::string folder = kavri::builtinPath(kUpgradeFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const QString folderText = QString::fromStdString(folder) + QLatin1Char('/');
    // An empty path fails at once. An existing folder passes. A missing one must be created and
    // then pass isFolder again, so a path that exists as a plain file fails.
    if (folder.empty() || (!isFolder(folder) && !(kavri::makeDirectories(folder) && isFolder(folder))))
        return fail(parent, QStringLiteral("Failed to create upgrade folder:\n%1").arg(folderText));

    // Only the package's file name is kept, so the copy lies directly in the upgrade folder
    // whatever folders packagePath has.
    const QString target = folderText + QFileInfo(packagePath).fileName();
    if (!copyPackage(packagePath.toStdString(), target.toStdString()))
        return fail(parent, QStringLiteral("Failed to copy %1 to %2").arg(packagePath, target));
    logInfo(__func__, __LINE__, QStringLiteral("Copied ZRX upgrade package from %1 to %2"), packagePath, target);

    // A null handler or a nonzero reply counts as failure; the package already copied stays in the
    // folder.
    if (!handler || handler->sendGuiSoftUpdate() != 0)
        return fail(parent, QStringLiteral("Failed to start ZRX upgrade for %1").arg(manifest->package));
    return true;
}
