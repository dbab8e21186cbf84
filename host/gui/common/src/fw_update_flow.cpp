#include "gui_common/datafw.h"
#include "gui_common/fw_updater.h"
#include "gui_common/msgbox.h"
#include "gui_common/system_ops.h"
#include "update_start.h"

#include <QFont>
#include <QPoint>
#include <QRect>

namespace {

const QString kTitle = QStringLiteral("FW Update");
// The wait box: 300 ticks of 100 ms, then it closes by itself and the flow waits for the thread.
constexpr int kWaitTicks = 300;
constexpr int kWaitWidth = 755;
constexpr int kWaitHeight = 162;
constexpr int kWaitFontPixels = 26;
const QPoint kWaitOffset(20, 120);
const QRect kWaitBar(10, 120, 750, 100);

}  // namespace

bool doFWUpdate(MANIFEST_DATA* manifest, QWidget* parent)
{
    if (!updatePackageFound(manifest, parent, kTitle)) return false;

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
    if (recorded != kFwUpgradeDone)
        return updateFailed(parent, kTitle, QStringLiteral("Upgrade failed. Error code: %1").arg(recorded));
    return true;
}
