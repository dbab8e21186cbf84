#include "gui_common/datafw.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/system_ops.h"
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

constexpr const char* kUpgradeFolder = "/home/kavri/orvak/upgrade/kavrix/";
// The copy is written under a hidden name that the host's "zrx_module" search never takes.
constexpr const char* kCopyTemplate = ".upgrade-copy.XXXXXX";
constexpr size_t kCopyChunk = 64 * 1024;

void logInfo(const char* function, int line, const QString& format, const QString& a1, const QString& a2 = QString())
{
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtInfoMsg, format, a1,
                              a2.isNull() ? QVariant() : QVariant(a2));
}

const QString kTitle = QStringLiteral("ZRX Update");

bool fail(QWidget* parent, const QString& text)
{
    return updateFailed(parent, kTitle, text);
}

bool isFolder(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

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

// Copies `source` to `target` through a temporary in the target's folder: written, synced and
// renamed over whatever was there. On failure the temporary is gone and the target untouched.
bool copyPackage(const std::string& source, const std::string& folder, const std::string& target)
{
    const kavri::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return false;
    std::string temporary = folder + "/" + kCopyTemplate;
    kavri::UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!out) return false;
    bool copied = copyAll(in.get(), out.get()) && ::fchmod(out.get(), 0644) == 0 && ::fsync(out.get()) == 0;
    copied = out.close() && copied;
    if (!copied || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const kavri::UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd) ::fsync(folderFd.get());
    return true;
}

}  // namespace

bool doZRXUpdate(MANIFEST_DATA* manifest, QWidget* parent, EventHandler* handler)
{
    if (!updatePackageFound(manifest, parent, kTitle)) return false;
    const QString packagePath = manifest->packagePath;

    std::string folder = kavri::builtinPath(kUpgradeFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const QString folderText = QString::fromStdString(folder) + QLatin1Char('/');
    if (folder.empty() || (!isFolder(folder) && !(kavri::makeDirectories(folder) && isFolder(folder))))
        return fail(parent, QStringLiteral("Failed to create upgrade folder:\n%1").arg(folderText));

    const QString target = folderText + QFileInfo(packagePath).fileName();
    if (!copyPackage(packagePath.toStdString(), folder, target.toStdString()))
        return fail(parent, QStringLiteral("Failed to copy %1 to %2").arg(packagePath, target));
    logInfo(__func__, __LINE__, QStringLiteral("Copied ZRX upgrade package from %1 to %2"), packagePath, target);

    if (!handler || handler->sendGuiSoftUpdate() != 0)
        return fail(parent, QStringLiteral("Failed to start ZRX upgrade for %1").arg(manifest->package));
    return true;
}
