/*
 * Implements the GUI test helpers: waits that pump events, modal and message-box watchers driven
 * by 10 ms timers, touch taps, a capture of Qt's messages, and saving and checking screenshots.
 * onNextModal files each watch timer in a static list, so dropPendingModalWatches can stop and
 * delete the ones still waiting when a test ends. QtMessageCapture and its static handler share
 * one global pointer, so only one capture may live at a time, and messages that arrive with no
 * capture are dropped. messageBoxesDuring closes boxes only while events are processed, which
 * happens inside the nested loop of a box's exec during `call`.
 */
#include "testsupport/qt_test.h"

#include "qt_test_internal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QTouchDevice>
#include <QtTest/QTest>

#include <vector>

namespace kavri::testsupport {

namespace {

constexpr int kWatchPeriodMs = 10;

// Watches of onNextModal still waiting.
std::vector<QPointer<QTimer>>& pendingWatches()
{
    // QPointer entries turn null once their timer is deleted, so a watch that already fired or
    // timed out is skipped.
    static std::vector<QPointer<QTimer>> watches;
    return watches;
}

QtMessageCapture* g_capture = nullptr;

}  // namespace

void dropPendingModalWatches()
{
    // The list is emptied in any case, so the next test starts with no watches.
    for (const QPointer<QTimer>& watch : pendingWatches()) {
        if (!watch) continue;
        watch->stop();
        watch->deleteLater();
    }
    pendingWatches().clear();
}

bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (predicate()) return true;
        if (clock.elapsed() >= timeout.count()) return false;
        // processEvents called from an event handler does not run deferred deletes, so objects
        // passed to deleteLater are destroyed here and the predicate can see them gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The 1 ms sleep keeps the loop from spinning when no events wait.
        QTest::qSleep(1);
    }
}

void onNextModal(std::function<void(QWidget*)> action, std::chrono::milliseconds timeout)
{
    auto* watch = new QTimer(qApp);
    watch->setInterval(kWatchPeriodMs);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // Using the timer as context ties the lambda's life to it, and the shared clock lives as long
    // as the lambda does.
    QObject::connect(watch, &QTimer::timeout, watch, [watch, clock, timeout, action = std::move(action)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && modal->isVisible()) {
            // Stopping first keeps the action to one run, even when the action itself processes
            // events.
            watch->stop();
            watch->deleteLater();
            action(modal);
            return;
        }
        if (clock->elapsed() >= timeout.count()) {
            watch->stop();
            watch->deleteLater();
            ADD_FAILURE() << "no modal widget showed within " << timeout.count() << " ms";
        }
    });
    pendingWatches().push_back(watch);
    watch->start();
}

QStringList messageBoxesDuring(const std::function<void()>& call)
{
    QStringList texts;
    QTimer closer;
    // Each tick closes the active modal only when it is a QMessageBox and leaves other modals
    // open.
    QObject::connect(&closer, &QTimer::timeout, [&texts] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(kWatchPeriodMs);
    call();
    // The closer is destroyed on return, so boxes shown later are not closed.
    return texts;
}

QTouchDevice* touchDevice()
{
    // Qt keeps registered devices until the application ends.
    static QTouchDevice* device = QTest::createTouchDevice(QTouchDevice::TouchScreen);
    return device;
}

void tap(QWidget* widget, std::optional<QPoint> point)
{
    const QPoint at = point.value_or(widget->rect().center());
    QTest::touchEvent(widget, touchDevice()).press(0, at, widget);
    QTest::touchEvent(widget, touchDevice()).release(0, at, widget);
    QCoreApplication::processEvents();
}

QtMessageCapture::QtMessageCapture()
{
    // The pointer is set before the handler is installed, so the first message already finds the
    // capture.
    g_capture = this;
    m_previous = qInstallMessageHandler(&QtMessageCapture::handler);
}

QtMessageCapture::~QtMessageCapture()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void QtMessageCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    QtMessageCapture* capture = g_capture;
    if (capture == nullptr) return;
    // The handler may run on any thread, so the list is guarded.
    std::lock_guard<std::mutex> lock(capture->m_mutex);
    capture->m_messages.append({type, message});
}

QList<std::pair<QtMsgType, QString>> QtMessageCapture::messages() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages;
}

bool QtMessageCapture::contains(QtMsgType type, const QString& text) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& message : m_messages)
        if (message.first == type && message.second.contains(text)) return true;
    return false;
}

QString saveScreenshot(QWidget* widget, const QString& name)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the files go to "no-suite".
    const QString suite = test ? QString::fromUtf8(test->test_suite_name()) : QStringLiteral("no-suite");
    const QString folder = QStringLiteral(KAVRI_SCREENSHOT_ROOT) + "/" + suite;
    const QString path = folder + "/" + name + ".png";
    if (!QDir().mkpath(folder) || !widget->grab().save(path, "PNG")) {
        ADD_FAILURE() << "cannot write the screenshot " << path.toStdString();
        return QString();
    }
    return path;
}

void expectScreenshot(const QString& path, QSize size)
{
    EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    QImage image;
    EXPECT_TRUE(image.load(path, "PNG")) << path.toStdString() << " is no PNG image";
    EXPECT_EQ(image.size(), size) << path.toStdString();
    // A picture of one colour shows nothing: a window that never painted, or a blank screen.
    bool varied = false;
    // When loading fails the image is null and 0 by 0, so varied stays false and this check fails
    // as well.
    const QRgb first = image.isNull() ? 0 : image.pixel(0, 0);
    for (int y = 0; y < image.height() && !varied; ++y)
        for (int x = 0; x < image.width() && !varied; ++x) varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << path.toStdString() << " is of one colour";
}

}  // namespace kavri::testsupport
