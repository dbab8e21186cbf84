// Helpers of the GUI unit and widget tests (targets made with kavri_add_qt_gtest).
//
// Their main (kavri_qt_testsupport) runs the tests inside one QApplication on the "offscreen"
// platform when QT_QPA_PLATFORM is unset, with the program's touch attributes (touch presses
// act as mouse clicks and the reverse). Its only LeakSanitizer suppression is Qt's offscreen
// plugin, so a test that leaks one of our objects fails.
#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

class QTouchDevice;

namespace kavri::testsupport {

// Processes events until the predicate holds or the time-out passes; whether it held.
bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs `action` on the next modal widget (a dialog in exec(), a message box) once it shows,
// from inside its event loop. The test fails when none shows within the time-out; a watch
// still waiting when its test ends is dropped.
void onNextModal(std::function<void(QWidget*)> action, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Texts of the message boxes that open while `call` runs, in order; each is closed with OK as
// soon as it shows. For calls that may or may not show a box.
QStringList messageBoxesDuring(const std::function<void()>& call);

// The one touch screen of the tests.
QTouchDevice* touchDevice();

// A touch press and release at `point` of a shown widget (its centre by default).
void tap(QWidget* widget, std::optional<QPoint> point = std::nullopt);

// Collects Qt's messages (qDebug, qWarning, ...) of every thread while it lives; the handler
// before it is put back at its end. One capture at a time.
class QtMessageCapture {
public:
    QtMessageCapture();
    ~QtMessageCapture();
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    QList<std::pair<QtMsgType, QString>> messages() const;
    // A message of that type that contains `text`.
    bool contains(QtMsgType type, const QString& text) const;

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    mutable std::mutex m_mutex;
    QList<std::pair<QtMsgType, QString>> m_messages;
    QtMessageHandler m_previous = nullptr;
};

// Writes widget->grab() to "<build>/screenshots/<test suite>/<name>.png" and returns the path
// (empty, and the test fails, when it cannot be written).
QString saveScreenshot(QWidget* widget, const QString& name);

// Expects a readable, non-empty PNG image of that size at `path`, not of one colour.
void expectScreenshot(const QString& path, QSize size);

}  // namespace kavri::testsupport
