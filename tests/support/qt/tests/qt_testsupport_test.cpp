/*
 * Exercises the Qt test helpers: screenshots saved under screenshots/<suite>/ and rejected when of
 * one colour, waitFor's event processing and time limit, onNextModal answering a dialog from
 * inside its own event loop, tap on a button, the capture of Qt messages, and sheetHolds. In
 * sanitized builds it also runs the leak probe in child processes, showing that a leaked QObject
 * fails its test while the QApplication alone does not.
 */
#include "testsupport/child_process.h"
#include "testsupport/qt_test.h"
#include "testsupport/style_sheet.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

namespace {

using namespace kavri::testsupport;

TEST(QtTestSupport, ScreenshotOfTheFullScreenSize)
{
    QWidget screen;
    // The label gives the shot a second colour, so unlike the next test this one passes the
    // one-colour check.
    screen.setFixedSize(1280, 800);
    screen.setStyleSheet("background: rgb(40, 70, 130);");
    QLabel title(QStringLiteral("Kavri"), &screen);
    title.setGeometry(10, 10, 200, 40);
    title.setStyleSheet("background: white; color: black;");
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));

    const QString path = saveScreenshot(&screen, "empty_screen");
    EXPECT_TRUE(path.endsWith("/screenshots/QtTestSupport/empty_screen.png")) << path.toStdString();
    expectScreenshot(path, QSize(1280, 800));
    // The centre (640, 400) lies outside the label's 10..210 by 10..50 rectangle, so it must show
    // the background.
    EXPECT_EQ(QImage(path).pixelColor(640, 400), QColor(40, 70, 130));
}

TEST(QtTestSupport, ScreenshotOfOneColourFails)
{
    QWidget screen;
    screen.setFixedSize(1280, 800);
    screen.setStyleSheet("background: rgb(40, 70, 130);");
    screen.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen));
    const QString path = saveScreenshot(&screen, "one_colour");
    // With the background alone the shot has a single colour; gtest-spi catches the non-fatal
    // failure and checks its message holds this text.
    EXPECT_NONFATAL_FAILURE(expectScreenshot(path, QSize(1280, 800)), "is of one colour");
}

TEST(QtTestSupport, WaitForProcessesEventsUntilThePredicateHolds)
{
    bool fired = false;
    // The timer only fires while events are processed, so the first waitFor passes only if it runs
    // the event loop meanwhile.
    QTimer::singleShot(20, [&fired] { fired = true; });
    EXPECT_TRUE(waitFor([&fired] { return fired; }));
    // A predicate that never holds makes waitFor return false once the 30 ms run out.
    EXPECT_FALSE(waitFor([] { return false; }, std::chrono::milliseconds(30)));
}

TEST(QtTestSupport, OnNextModalAnswersAMessageBoxInItsOwnLoop)
{
    QString seenText;
    // The handler is set up before the dialog exists; QMessageBox::question blocks in its own
    // loop, and clicking Yes there makes it return Yes.
    onNextModal([&seenText](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // In a void lambda ASSERT_NE only leaves the lambda; the failure is still recorded for the
        // test.
        ASSERT_NE(box, nullptr);
        seenText = box->text();
        box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(QMessageBox::question(nullptr, "Confirm", "Erase the setup?"), QMessageBox::Yes);
    EXPECT_EQ(seenText, "Erase the setup?");
}

TEST(QtTestSupport, ATapOnAButtonClicksIt)
{
    QPushButton button("RF");
    button.resize(200, 100);
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QSignalSpy clicked(&button, &QPushButton::clicked);
    tap(&button);
    EXPECT_TRUE(waitFor([&clicked] { return clicked.count() == 1; }));
    // At x = 300 the point is past the 200-pixel-wide button; processEvents delivers anything
    // pending, so a wrong click would show in the count.
    tap(&button, QPoint(300, 50));  // outside the button
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.count(), 1);
    // Two calls must give the same device.
    EXPECT_EQ(touchDevice(), touchDevice());
}

TEST(QtTestSupport, CapturesQtMessagesOfEveryType)
{
    QtMessageCapture capture;
    qWarning("power %d out of range", 30);
    qDebug() << "[SCPI] connected";
    EXPECT_TRUE(capture.contains(QtWarningMsg, "power 30 out of range"));
    EXPECT_TRUE(capture.contains(QtDebugMsg, "[SCPI] connected"));
    EXPECT_FALSE(capture.contains(QtCriticalMsg, "power"));
    // Exactly the two messages above are recorded: nothing else is captured, and no critical one
    // appears.
    EXPECT_EQ(capture.messages().size(), 2);
}

TEST(QtTestSupport, SheetHoldsItsPiecesWithLayoutBetweenOnly)
{
    const QStringList pieces = {"QLabel{", "color: black;", "font-size:20px;", "}"};
    EXPECT_TRUE(sheetHolds("QLabel{color: black;font-size:20px;}", pieces));
    EXPECT_TRUE(sheetHolds("\nQLabel{\n    color: black;\n    font-size:20px;\n}\n", pieces));
    // The piece reads "color: black;" with a blank, and layout is allowed only between pieces, not
    // inside them.
    EXPECT_FALSE(sheetHolds("QLabel{color:black;font-size:20px;}", pieces));  // a blank inside a piece
    EXPECT_FALSE(sheetHolds("QLabel{color: black;}", pieces));
    EXPECT_FALSE(sheetHolds("QLabel{color: black;font-size:20px;}QLabel{}", pieces));
    // A style-sheet comment is not layout, so it breaks the match.
    EXPECT_FALSE(sheetHolds("QLabel{color: black;/* */font-size:20px;}", pieces));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Defined only when the compiler reports AddressSanitizer, so the leak check below runs only in
// that build.
#define KAVRI_LEAKS_CHECKED 1
#endif
#endif

// The test main's one suppression hides Qt's offscreen plugin, not our own objects; checked
// as test discovery runs a program, without the suite's sanitizer settings.
TEST(QtTestSupport, ALeakOfOurOwnQObjectFailsItsTest)
{
#ifndef KAVRI_LEAKS_CHECKED
    GTEST_SKIP() << "leaks are checked in the sanitized build";
#else
    struct Case {
        const char* test;
        bool fails;
    };
    // The probe's leaking test must fail and its quiet test must pass; together they show the
    // main's suppression covers the plugin but not objects the tests create.
    for (const Case& c : {Case{"Probe.LeaksAQObject", true}, Case{"Probe.LeaksNothing", false}}) {
        ChildProcess probe;
        ChildOptions options;
        options.args = {std::string("--gtest_filter=") + c.test};
        // An empty LSAN_OPTIONS leaves the compiled-in default suppression as the only one, as
        // during test discovery.
        options.environment = {"ASAN_OPTIONS=detect_leaks=1", "LSAN_OPTIONS=", "QT_QPA_PLATFORM=offscreen"};
        ASSERT_TRUE(probe.start(QT_LEAK_PROBE, options)) << probe.errorText();
        // The probe gets at most 60 seconds.
        const ExitStatus status = probe.wait(std::chrono::seconds(60));
        const std::string report = probe.stderrText();
        if (c.fails) {
            // Failing means anything but a normal exit with code 0, including death by a signal.
            EXPECT_FALSE(status.exited && status.code == 0) << c.test << ": " << status.describe();
            EXPECT_NE(report.find("LeakSanitizer"), std::string::npos) << report;
            // The leak report on stderr must name the sanitizer and QObject from the allocation's
            // stack.
            EXPECT_NE(report.find("QObject"), std::string::npos) << report;
        } else {
            EXPECT_TRUE(status.exited && status.code == 0) << c.test << ": " << status.describe() << "\n" << report;
        }
    }
#endif
}

}  // namespace
