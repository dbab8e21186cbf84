#include "gui_common/datafw.h"
#include "gui_common/fw_updater.h"
#include "gui_common/msgbox.h"
#include "gui_common/system_ops.h"
#include "qtlog/logmanager.h"

#include <QFont>
#include <QMessageBox>
#include <QPoint>
#include <QRect>

#include <sys/stat.h>

namespace {

const QString kTitle = QStringLiteral("FW Update");
// The wait box: 300 ticks of 100 ms, then it closes by itself and the flow waits for the thread.
constexpr int kWaitTicks = 300;
constexpr int kWaitWidth = 755;
constexpr int kWaitHeight = 162;
constexpr int kWaitFontPixels = 26;
const QPoint kWaitOffset(20, 120);
const QRect kWaitBar(10, 120, 750, 100);

bool fail(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, kTitle, text, QMessageBox::Ok);
    return false;
}

bool isRegularFile(const QString& path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(path.toUtf8().constData(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

bool doFWUpdate(MANIFEST_DATA* manifest, QWidget* parent)
{
    if (!manifest) return fail(parent, QStringLiteral("Upgrade failed to start: no manifest."));
    const QString packagePath = manifest->packagePath;
    if (Logger::instance)
        Logger::instance->log(__FILE__, __func__, __LINE__, nullptr, QtInfoMsg, QStringLiteral("package path:: %1"),
                              packagePath);
    if (!isRegularFile(packagePath))
        return fail(parent, QStringLiteral("Upgrade package not found:\n%1").arg(packagePath));

    fwThread thread(manifest);
    int recorded = kFwComponentFailed;
    {
        cMessageBox wait(parent, kWaitWidth, kWaitHeight);
        wait.setSelfClosing(true);
        wait.setTickLimit(kWaitTicks);
        QFont font = wait.font();
        font.setPixelSize(kWaitFontPixels);
        wait.setFont(font);
        wait.setText(QString());
        wait.setInformativeText(QStringLiteral("Wait until upgrade process finished"));
        if (parent) wait.move(parent->pos() + kWaitOffset);
        wait.setProgressBar(kWaitBar);
        // Queued to the GUI thread; a result after the box has closed is still recorded there.
        QObject::connect(
            &thread, &fwThread::fwUpgraded, &wait,
            [&recorded, &wait](int result) {
                recorded = result;
                if (wait.isVisible()) wait.done(result);
            },
            Qt::QueuedConnection);
        thread.start();
        wait.exec();
    }
    // Each child of the installer has its time limit, so this wait ends.
    thread.wait();
    recorded = thread.result();
    if (recorded != kFwUpgradeDone) return fail(parent, QStringLiteral("Upgrade failed. Error code: %1").arg(recorded));
    return true;
}
