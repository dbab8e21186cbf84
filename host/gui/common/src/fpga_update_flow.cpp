/*
 * Runs an FPGA image update from a manifest. The package file is read, refused when it is larger
 * than the transfer limit or fails authentication, and stripped of its signature. One target
 * address is built per channel, and every destination is checked first. An FpgaUpdater then blocks
 * in runBlocking on its own QThread and reports progress through fpgaProgressThunk, which queues
 * text and bar updates to the modal FpgaProgressDialog. When the updater's finished signal reaches
 * the GUI thread, the flow records the result, joins the thread, shows the outcome and closes the
 * dialog, and doFpgaUpdate returns that result.
 */
#include "gui_common/datafw.h"
#include "gui_common/fpga_progress_dialog.h"
#include "gui_common/fpga_update.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/system_ops.h"
#include "maint/fpga_image.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "sim_env/sim_env.h"

#include <QFile>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kTitle = QStringLiteral("FPGA Update");
// The product's limits: 5 s for the acknowledgements of one packet, 10 ms socket poll while
// transferring, 200 ms while burning, 3 minutes of silence from a module, one hour of burning.
constexpr int kAckTimeout = 5000;
constexpr int kTransferPoll = 10;
constexpr int kBurnPoll = 200;
constexpr int kInactivityLimit = 180000;
constexpr int kTotalLimit = 3600000;

// Shows the error box and returns false, so a caller can end with `return fail(...)`.
bool fail(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, kTitle, text, QMessageBox::Ok);
    return false;
}

// Default font with its size given in pixels rather than points.
QFont pixelFont(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

}  // namespace

// Frameless dialog with the info label stacked above a 0 to 100 progress bar.
FpgaProgressDialog::FpgaProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(15);
    m_infoLabel = new QLabel(QStringLiteral("Transferring FPGA image..."), this);
    m_infoLabel->setWordWrap(true);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    layout->addWidget(m_infoLabel);
    layout->addWidget(m_progressBar);
}

// Invoked by name through a queued call from the progress callback, so it runs on the GUI thread;
// out-of-range values are clamped to the bar's limits.
void FpgaProgressDialog::setProgress(int value)
{
    if (m_progressBar) m_progressBar->setValue(std::clamp(value, m_progressBar->minimum(), m_progressBar->maximum()));
}

void FpgaProgressDialog::setInfoText(const QString& text)
{
    if (m_infoLabel) m_infoLabel->setText(text);
}

// Progress callback; its first argument is ignored and `user` must be the FpgaProgressDialog.
// Phase 1 splits the range into two halves, each shown rescaled to 0 to 100: percent 30 reads
// "Programming FPGA: 60%" and percent 75 reads "Verifying FPGA: 50%", while the bar keeps the raw
// value. Phase 3 forces 100, and any other phase changes nothing.
void fpgaProgressThunk(int, int phase, int percent, void* user)
{
    auto* dialog = static_cast<FpgaProgressDialog*>(user);
    if (!dialog) return;
    const int p = std::clamp(percent, 0, 100);
    int bar = p;
    QString text;
    switch (phase) {
    case 0:
        text = QStringLiteral("Transferring FPGA image: %1%").arg(p);
        break;
    case 1:
        text = percent <= 50 ? QStringLiteral("Programming FPGA: %1%").arg(2 * p)
                             : QStringLiteral("Verifying FPGA: %1%").arg((p - 50) * 2);
        break;
    case 3:
        text = QStringLiteral("FPGA update completed: 100%");
        bar = 100;
        break;
    default:
        return;
    }
    // Queued because runBlocking, and so this callback, runs on the worker thread, not on the
    // dialog's.
    QMetaObject::invokeMethod(dialog, "setProgress", Qt::QueuedConnection, Q_ARG(int, bar));
    QMetaObject::invokeMethod(dialog, "setInfoText", Qt::QueuedConnection, Q_ARG(QString, text));
}

bool doFpgaUpdate(MANIFEST_DATA* manifest, QWidget* parent, EventHandler* handler)
{
    if (!manifest) return fail(parent, QStringLiteral("Upgrade failed to start: no manifest."));
    const QString path = manifest->packagePath;
    QFile file(path);
    // An empty path is refused before any open is tried.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return fail(parent, QStringLiteral("Cannot open FPGA image:\n%1").arg(path));
    // Block numbers are 16 bits and the end packet takes the one after the last block.
    const qint64 largest = static_cast<qint64>(kavri::maint::kTransferMaxBytes + kavri::maint::kSignHeaderLength);
    if (file.size() > largest)
        return fail(parent, QStringLiteral("FPGA image too large:\nat most %1 bytes can be sent.")
                                .arg(static_cast<qulonglong>(kavri::maint::kTransferMaxBytes)));
    // Reads one byte past the limit, so a file that grew after the size check is still caught.
    const QByteArray contents = file.read(largest + 1);
    if (contents.size() > largest)
        return fail(parent, QStringLiteral("FPGA image too large:\nat most %1 bytes can be sent.")
                                .arg(static_cast<qulonglong>(kavri::maint::kTransferMaxBytes)));
    // Authentication covers the whole file, signature included; only afterwards is the signature
    // removed.
    if (!authenticateFpgaImage(contents))
        return fail(parent, QStringLiteral("FPGA image authentication failed.\n\nThe image may be corrupted, "
                                           "unsigned,\nor not intended for this device."));
    const QByteArray image = removeSignature(contents);

    // Without a handler there are no channels and so no targets; the count is capped at
    // kMaxChannels.
    const int channels =
        handler ? static_cast<int>(std::min<uint32_t>(handler->channelCount, EventHandler::kMaxChannels)) : 0;
    QVector<QHostAddress> targets;
    // Module numbers start at 1.
    for (int i = 1; i <= channels; ++i) {
        const std::string address = kavri::moduleAddress(i);
        std::string why;
        // One refused destination aborts the whole update before anything is sent; the reason only
        // goes to the log.
        if (!kavri::destinationAllowed(address, &why)) {
            qWarning().noquote() << "[FPGA]" << QString::fromStdString(why);
            return fail(parent, QStringLiteral("FPGA update failed (timeout/communication error)."));
        }
        targets.append(QHostAddress(QString::fromStdString(address)));
    }

    // The dialog lives on this stack frame and its address is the callback's user pointer, so the
    // worker must be joined before returning.
    FpgaProgressDialog dialog(parent);
    dialog.setWindowTitle(kTitle);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    const QFont font = pixelFont(24);
    dialog.setFont(font);
    dialog.resize(755, 162);
    if (parent) dialog.move(parent->pos() + QPoint(20, 120));
    dialog.progressBar()->setTextVisible(true);
    dialog.progressBar()->setFont(font);
    dialog.progressBar()->setFixedSize(750, 30);
    dialog.progressBar()->setAlignment(Qt::AlignCenter);
    QFont bold = font;
    bold.setWeight(QFont::Bold);
    dialog.infoLabel()->setFont(bold);
    dialog.setProgress(0);
    dialog.setInfoText(QStringLiteral("Transferring FPGA image..."));

    // Created without a parent, as moveToThread requires; it is deleted by deleteLater when the
    // thread finishes.
    auto* updater = new FpgaUpdater;
    updater->setTargets(targets.constData(), targets.size(), kavri::maint::kUdpPort);
    updater->setImage(reinterpret_cast<const unsigned char*>(image.constData()), static_cast<unsigned>(image.size()));
    const std::unique_ptr<QThread> thread = std::make_unique<QThread>();
    updater->moveToThread(thread.get());
    updater->setProgressCallback(&fpgaProgressThunk, &dialog);
    // The updater goes with its thread's end, on that thread.
    QObject::connect(thread.get(), &QThread::finished, updater, &QObject::deleteLater);
    // DirectConnection makes the lambda run on the new thread itself, where runBlocking blocks
    // until the update ends.
    QObject::connect(
        thread.get(), &QThread::started, updater,
        [updater] { updater->runBlocking(kAckTimeout, kTransferPoll, kBurnPoll, kInactivityLimit, kTotalLimit); },
        Qt::DirectConnection);
    bool result = false;
    // Queued to the dialog's thread. The worker is joined before the outcome box appears, and
    // accept() then ends dialog.exec().
    QObject::connect(
        updater, &FpgaUpdater::finished, &dialog,
        [&](bool ok) {
            result = ok;
            thread->quit();
            thread->wait();
            QMessageBox box(ok ? QMessageBox::Information : QMessageBox::Critical, kTitle,
                            ok ? QStringLiteral("FPGA update completed.\nPlease power OFF/ON the device.")
                               : QStringLiteral("FPGA update failed (timeout/communication error)."),
                            QMessageBox::Ok, dialog.parentWidget());
            box.setFont(pixelFont(18));
            box.exec();
            dialog.accept();
        },
        Qt::QueuedConnection);
    thread->start();
    dialog.exec();
    // A dialog closed another way still waits for the worker, which holds the image and the dialog.
    thread->quit();
    thread->wait();
    // Stays false when the dialog closed before finished arrived.
    return result;
}
