/*
 * Checks cMessageBox and confirmAction against a real, shown 1280 by 800 window that serves as the
 * parent screen. Modal boxes are driven by onNextModal callbacks, which run while exec waits and
 * either inspect the box or end it with done or a button click, so no test blocks. timersOf counts
 * the box's 100 ms tick timers, proving they run only while a box is shown. Fixed size, style
 * sheet, progress clamping, self-closing ticks, answer slots, confirmAction's layout and its log
 * lines are each covered.
 */
#include "gui_common/msgbox.h"

#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest/QTest>

namespace {

using namespace kavri::testsupport;

// The exact sheet the box must carry; checking its length as well catches an edit to this expected
// text itself.
const QString kBoxSheet =
    QStringLiteral("QMessageBox {  background-color: rgb(240, 240, 240);  border: 2px solid rgb(34, 132, 173);  "
                   "border-radius: 6px;}QLabel {  background-color: rgb(240, 240, 240);  color: rgb(0, 0, "
                   "0);}QPushButton {  background: qlineargradient(x1:0, y1:0, x2:0, y2:1,    stop:0 rgb(205, 205, "
                   "205), stop:1 rgb(170, 170, 170));  border: 1px solid rgb(34, 132, 173);  border-radius: 4px;  "
                   "color: black;  min-width: 120px;  min-height: 48px;}QPushButton:pressed {  background: "
                   "qlineargradient(x1:0, y1:0, x2:0, y2:1,    stop:0 rgb(130, 243, 255), stop:1 rgb(90, 195, 255));}");

// Ends a modal box that a check could not answer, so the test goes on.
void endUnanswered(QWidget* modal)
{
    // ADD_FAILURE records the failure without leaving the callback, and done(0) still ends the
    // modal so that exec returns.
    ADD_FAILURE() << "the modal widget is no cMessageBox";
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(0);
}

// The box's timers of `interval` ms.
int timersOf(QObject* object, int interval)
{
    // Counts the timers registered for the object on the current thread's dispatcher with exactly
    // this interval; other timers are ignored.
    int count = 0;
    for (const auto& timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
        if (timer.interval == interval) ++count;
    return count;
}

class OverMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed, exposed window gives mapToGlobal a real position, which the placement checks
        // below compare against.
        m_window.setFixedSize(1280, 800);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    QWidget m_window;
};

using MessageBox = OverMainWindow;
using ConfirmAction = OverMainWindow;

TEST_F(MessageBox, IsAFramelessBoxWithTheSystemLook)
{
    cMessageBox box(&m_window, 500, 200);
    EXPECT_EQ(kBoxSheet.size(), 551);  // buttons at least 120 x 48, for a finger
    EXPECT_EQ(box.styleSheet(), kBoxSheet);
    EXPECT_EQ(static_cast<int>(box.windowFlags()), 0x801);
    EXPECT_EQ(box.windowModality(), Qt::NonModal);
    EXPECT_EQ(box.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(box.parentWidget(), &m_window);
    // The defaults before any setter: ten ticks, no self closing, no strip and no buttons.
    EXPECT_EQ(box.tickLimit(), 10);
    EXPECT_FALSE(box.isSelfClosing());
    EXPECT_EQ(box.tickCount(), 0);
    EXPECT_EQ(box.progressBar(), nullptr);
    EXPECT_TRUE(box.buttons().isEmpty());
    EXPECT_TRUE(box.text().isEmpty());
}

TEST_F(MessageBox, KeepsItsSizeWhateverItsContent)
{
    cMessageBox box(&m_window, 500, 200);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.size(), QSize(500, 200));
    // The resize is ignored, and neither long text nor a 60 px font, after event processing, grows
    // the box.
    box.resize(100, 100);
    EXPECT_EQ(box.size(), QSize(500, 200));
    box.setText(QString(400, 'x'));
    QFont large = box.font();
    large.setPixelSize(60);
    box.setFont(large);
    QCoreApplication::processEvents();
    EXPECT_EQ(box.size(), QSize(500, 200));
}

TEST_F(MessageBox, WithoutButtonsShowsNone)
{
    cMessageBox box(&m_window, 500, 200);
    box.setText("Installing");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_TRUE(box.buttons().isEmpty());
    // No default button is added when none is asked for.
    EXPECT_TRUE(box.findChildren<QPushButton*>().isEmpty());
}

TEST_F(MessageBox, ProgressStripSitsWhereAskedAndHoldsItsValueTo0To100)
{
    cMessageBox box(&m_window, 500, 200);
    box.setProgress(50);  // no strip yet: nothing
    box.setProgressBar(QRect(20, 140, 460, 40));
    ASSERT_NE(box.progressBar(), nullptr);
    EXPECT_EQ(box.progressBar()->geometry(), QRect(20, 140, 460, 40));
    EXPECT_EQ(box.progressBar()->styleSheet(), PROGRESS_BAR_STYLE);
    EXPECT_EQ(box.progressBar()->contextMenuPolicy(), Qt::NoContextMenu);
    QProgressBar* bar = box.progressBar()->bar();
    EXPECT_EQ(bar->size(), QSize(460, 40));
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    // The bar fills its strip exactly, starts at 0 within 0..100, and shows its text.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(bar->isTextVisible());
    EXPECT_EQ(bar->sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));

    const struct {
        int given;
        int shown;
    } cases[] = {{-5, 0}, {250, 100}, {42, 42}, {0, 0}, {100, 100}};
    for (const auto& c : cases) {
        box.setProgress(c.given);
        EXPECT_EQ(bar->value(), c.shown) << c.given;
    }
}

TEST_F(MessageBox, SelfClosingBoxEndsAfterItsTicksEachTimeItShows)
{
    cMessageBox box(&m_window, 500, 200);
    box.setSelfClosing(true);
    box.setTickLimit(3);
    box.setText("Installing the update");
    box.setProgressBar(QRect(20, 140, 460, 40));
    QProgressBar* bar = box.progressBar()->bar();
    // In self-closing mode the bar's maximum follows the tick limit, 3, so the bar fills as the
    // ticks run out.
    EXPECT_EQ(bar->maximum(), 3);

    // Two rounds show that each exec restarts the count and starts its own timer. A second round
    // that again ends at 3 ticks with one live timer proves the first round left nothing running.
    for (int round = 0; round < 2; ++round) {
        int timersWhileShown = -1;
        // Counted while exec is running, to see the single 100 ms timer live.
        onNextModal([&](QWidget*) { timersWhileShown = timersOf(&box, 100); });
        EXPECT_EQ(box.exec(), 0) << round;
        EXPECT_EQ(box.tickCount(), 3) << round;
        EXPECT_EQ(bar->value(), 3) << round;
        EXPECT_EQ(timersWhileShown, 1) << round;
        EXPECT_EQ(timersOf(&box, 100), 0) << round << ": an ended box keeps ticking";
    }
}

TEST_F(MessageBox, AFlowThatFinishesFirstClosesTheBox)
{
    cMessageBox box(&m_window, 500, 200);
    box.setSelfClosing(true);
    box.setTickLimit(300);
    // Ending the box from outside returns its code, 1, before the 300 ticks are reached, and stops
    // the timer.
    onNextModal([&box](QWidget*) { box.done(1); });
    EXPECT_EQ(box.exec(), 1);
    EXPECT_LT(box.tickCount(), 300);
    EXPECT_EQ(timersOf(&box, 100), 0);
}

TEST_F(MessageBox, YesAndNoSlotsEndTheBoxWithTheirAnswer)
{
    cMessageBox box(&m_window, 500, 200);
    // The boolean argument does not decide the answer: Yes comes with true, and No comes with
    // false.
    onNextModal([&box](QWidget*) { box.onBnYesClicked(true); });
    EXPECT_EQ(box.exec(), QMessageBox::Yes);
    onNextModal([&box](QWidget*) { box.onBnNoClicked(false); });
    EXPECT_EQ(box.exec(), QMessageBox::No);
    box.setInfoText("setup 3");
    EXPECT_EQ(box.informativeText(), "setup 3");
}

TEST_F(MessageBox, WaitBoxScreenshot)
{
    cMessageBox box(&m_window, 768, 240);
    box.setSelfClosing(true);
    box.setTickLimit(300);
    box.setText("<center>Installing the update, please wait</center>");
    box.setProgressBar(QRect(40, 170, 688, 40));
    // The spot confirmAction uses for a box of this size, so the picture matches a real
    // confirmation.
    box.move(m_window.mapToGlobal(QPoint(256, 280)));
    QString path;
    onNextModal([&](QWidget*) {
        // Waiting for two ticks makes the bar show some progress in the picture.
        waitFor([&box] { return box.tickCount() >= 2; });
        path = saveScreenshot(&box, "wait_box");
        box.done(1);
    });
    EXPECT_EQ(box.exec(), 1);
    expectScreenshot(path, QSize(768, 240));
}

struct Answer {
    QMessageBox::StandardButton button;
    bool result;
};

TEST_F(ConfirmAction, AsksInABoldBoxOverTheMiddleOfItsScreen)
{
    for (const Answer& answer : {Answer{QMessageBox::Yes, true}, Answer{QMessageBox::No, false}}) {
        QtMessageCapture capture;
        bool checked = false;
        onNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<cMessageBox*>(modal);
            if (box == nullptr) return endUnanswered(modal);
            checked = true;
            EXPECT_EQ(box->size(), QSize(768, 240));
            // Centred over the window: (1280 - 768) / 2 = 256 and (800 - 240) / 2 = 280.
            EXPECT_EQ(box->pos(), m_window.mapToGlobal(QPoint(256, 280)));
            EXPECT_EQ(box->font().pixelSize(), 28);
            EXPECT_EQ(box->font().weight(), QFont::Bold);
            EXPECT_EQ(box->text(), "<center>Erase setup 3?</center>");
            // No is the default button. There are exactly the two answers, no self closing, and a
            // tick limit of 30.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            EXPECT_EQ(box->buttons().size(), 2);
            EXPECT_FALSE(box->isSelfClosing());
            EXPECT_EQ(box->tickLimit(), 30);
            for (QAbstractButton* button : box->buttons()) EXPECT_EQ(button->font().pixelSize(), 28);
            // Qt's own object names for a QMessageBox's main and informative labels.
            const QLabel* text = box->findChild<QLabel*>("qt_msgbox_label");
            const QLabel* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
            EXPECT_TRUE(text != nullptr && informative != nullptr);
            if (text != nullptr) {
                EXPECT_TRUE(text->font().bold());
                EXPECT_FALSE(text->font().italic());
            }
            if (informative != nullptr) {
                EXPECT_EQ(informative->text(), "<center>The file is deleted for good.</center>");
                EXPECT_EQ(informative->font().weight(), QFont::Normal);
                EXPECT_TRUE(informative->font().italic());
                EXPECT_EQ(informative->font().pixelSize(), 28);
            }
            if (answer.result) saveScreenshot(box, "confirmation");
            // The click ends exec; confirmAction must turn Yes into true and No into false.
            box->button(answer.button)->click();
        });
        EXPECT_EQ(confirmAction(&m_window, "Erase setup 3?", "The file is deleted for good."), answer.result);
        EXPECT_TRUE(checked);
        // Each call logs the parent size and the box size as debug lines.
        EXPECT_TRUE(capture.contains(QtDebugMsg, "confirmAction: parent size")) << answer.result;
        EXPECT_TRUE(capture.contains(QtDebugMsg, "dlgW 768 dlgH 240")) << answer.result;
    }
    // After both rounds no box remains under the window, so confirmAction does not keep its box
    // once it is answered.
    EXPECT_TRUE(m_window.findChildren<cMessageBox*>().isEmpty()) << "the box outlives its question";
}

TEST_F(ConfirmAction, WithoutInformativeTextAddsNoSecondLine)
{
    onNextModal([](QWidget* modal) {
        auto* box = qobject_cast<cMessageBox*>(modal);
        if (box == nullptr) return endUnanswered(modal);
        auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        // A label that is missing, hidden or empty each counts as no second line.
        EXPECT_TRUE(informative == nullptr || !informative->isVisible() || informative->text().isEmpty());
        for (QLabel* label : box->findChildren<QLabel*>()) EXPECT_FALSE(label->font().italic());
        box->button(QMessageBox::No)->click();
    });
    EXPECT_FALSE(confirmAction(&m_window, "Load the setup?", QString()));
}

TEST(ConfirmActionWithoutScreen, AnswersNoWithAWarning)
{
    QtMessageCapture capture;
    // No callback is set to end a box, so with no parent the call must answer false and warn
    // without showing one.
    EXPECT_FALSE(confirmAction(nullptr, "Erase setup 3?", QString()));
    EXPECT_TRUE(capture.contains(QtWarningMsg, "confirmAction: no parent screen"));
}

}  // namespace
