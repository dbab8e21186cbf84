// The focus trace on the application, with a touch on a real widget, and its lines as Qt's
// information messages.
#include "gui_common/focus_trace.h"

#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

using namespace kavri::testsupport;

// A widget that takes touches, counting the events it gets. Without a meta-object of its own
// it describes itself as a QWidget.
class TouchTarget final : public QWidget {
public:
    // Strong focus lets setFocus take effect. Mouse tracking lets moves without a pressed button
    // reach the widget. The 100×100 size keeps every test point from 10 to 40 inside it.
    TouchTarget()
    {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        resize(100, 100);
    }

    int touches = 0;
    int moves = 0;

protected:
    // Touch events are counted, accepted and reported as handled. Mouse moves are counted and then
    // passed to QWidget, so both kinds can be checked against what the filter let through.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            ++touches;
            event->accept();
            return true;
        case QEvent::MouseMove:
            ++moves;
            break;
        default:
            break;
        }
        return QWidget::event(event);
    }
};

// Keeps the texts of information messages only, in the order they were captured.
QStringList infoLines(const QtMessageCapture& capture)
{
    QStringList lines;
    for (const auto& [type, text] : capture.messages()) {
        if (type == QtInfoMsg) lines.append(text);
    }
    return lines;
}

// Writes the pointer as a decimal integer, the form the expected trace lines use.
QString addressOf(const void* pointer)
{
    return QString::number(reinterpret_cast<quintptr>(pointer));
}

TEST(FocusTrace, LineWithoutAFocusWindow)
{
    // No window may have focus, so both focus fields are expected to print nullptr.
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    FocusTrace trace;
    QObject knob;
    knob.setObjectName("knob");
    QEvent focusIn(QEvent::FocusIn);
    QtMessageCapture capture;
    // eventFilter returns false, so the event still reaches its object.
    EXPECT_FALSE(trace.eventFilter(&knob, &focusIn));
    EXPECT_EQ(infoLines(capture), QStringList{QStringLiteral("[FocusTrace] QEvent::FocusIn obj: \"QObject(%1) "
                                                             "name=\\\"knob\\\"\" focusWindow: \"nullptr\" "
                                                             "focusObject: \"nullptr\"")
                                                  .arg(addressOf(&knob))});

    // Only the fourteen kinds are written.
    QEvent move(QEvent::MouseMove);
    QEvent paint(QEvent::Paint);
    QEvent stateChange(QEvent::ApplicationStateChange);
    EXPECT_FALSE(trace.eventFilter(&knob, &move));
    EXPECT_FALSE(trace.eventFilter(&knob, &paint));
    // A null object is allowed and prints as nullptr. Only FocusIn and ApplicationStateChange are
    // among the traced kinds here, which leaves two lines.
    EXPECT_FALSE(trace.eventFilter(nullptr, &stateChange));
    ASSERT_EQ(infoLines(capture).size(), 2);
    EXPECT_TRUE(infoLines(capture)[1].startsWith("[FocusTrace] QEvent::ApplicationStateChange obj: \"nullptr\""));
}

TEST(FocusTrace, TouchOnAWidgetWithTheFocusDescribed)
{
    FocusTrace trace;
    // Installed on the application, the trace sees events for every object, the window as well as
    // the widget.
    qApp->installEventFilter(&trace);
    TouchTarget target;
    target.setObjectName("target");
    target.show();
    target.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&target));
    target.setFocus();
    // Focus settles asynchronously, so the test waits for it rather than checking at once.
    ASSERT_TRUE(waitFor([&] { return QGuiApplication::focusObject() == &target; }));
    QWindow* window = target.windowHandle();
    ASSERT_NE(window, nullptr);

    QtMessageCapture capture;
    // Press, move and release on the same point id produce TouchBegin, TouchUpdate and TouchEnd.
    QTest::touchEvent(&target, touchDevice()).press(0, QPoint(10, 10), &target);
    QTest::touchEvent(&target, touchDevice()).move(0, QPoint(20, 20), &target);
    QTest::touchEvent(&target, touchDevice()).release(0, QPoint(20, 20), &target);
    // One move is synthesized by QTest and one is sent directly; neither may appear among the
    // traced lines.
    QTest::mouseMove(&target, QPoint(30, 30));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    // The filter is removed before the lines are read, so later events add nothing.
    qApp->removeEventFilter(&trace);

    EXPECT_EQ(target.touches, 3) << "the trace consumes nothing";
    EXPECT_GE(target.moves, 1);
    // The window id is written in hexadecimal after "0x", and the window's object name is quoted.
    const QString focus =
        QStringLiteral("focusWindow: \"QWindow*=%1 id=0x%2 name=\\\"%3\\\"\" focusObject: \"QWidget(%4) "
                       "name=\\\"target\\\"\"")
            .arg(addressOf(window), QString::number(static_cast<qulonglong>(window->winId()), 16), window->objectName(),
                 addressOf(&target));
    const QString obj = QStringLiteral(" obj: \"QWidget(%1) name=\\\"target\\\"\" ").arg(addressOf(&target));
    QStringList touchLines;
    for (const QString& line : infoLines(capture)) {
        EXPECT_TRUE(line.startsWith("[FocusTrace] QEvent::")) << line.toStdString();
        EXPECT_FALSE(line.contains("MouseMove")) << line.toStdString();
        // The window gets each touch first; these are the widget's.
        if (line.contains("QEvent::Touch") && line.contains(obj)) touchLines.append(line);
    }
    EXPECT_EQ(touchLines, (QStringList{"[FocusTrace] QEvent::TouchBegin" + obj + focus,
                                       "[FocusTrace] QEvent::TouchUpdate" + obj + focus,
                                       "[FocusTrace] QEvent::TouchEnd" + obj + focus}));
}

}  // namespace
