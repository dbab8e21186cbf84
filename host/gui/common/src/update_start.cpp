/*
 * Checks the start of a package update: the manifest must exist, its package path is logged when a
 * logger is running, and stat must find a regular file there. Each failure shows a critical
 * message box with the caller's title and returns false so the caller stops.
 */
#include "update_start.h"

#include "gui_common/datafw.h"
#include "qtlog/logmanager.h"

#include <QMessageBox>

#include <sys/stat.h>

bool updateFailed(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
    return false;
}

bool updatePackageFound(MANIFEST_DATA* manifest, QWidget* parent, const QString& title)
{
    if (!manifest) return updateFailed(parent, title, QStringLiteral("Upgrade failed to start: no manifest."));
    const QString path = manifest->packagePath;
    if (Logger::instance)
        Logger::instance->log(__FILE__, __func__, __LINE__, nullptr, QtInfoMsg, QStringLiteral("package path:: %1"),
                              path);
    struct stat info {};
    if (path.isEmpty() || ::stat(path.toUtf8().constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return updateFailed(parent, title, QStringLiteral("Upgrade package not found:\n%1").arg(path));
    return true;
}
