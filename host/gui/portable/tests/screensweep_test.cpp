// The sweep screen in a main window over the fake host: the first opening, start and stop
// entries and their refusals, the lock and what it derives, step counts and times, the enable
// box and its conflicts, Modulation On/Off, the views and sub-views, directions, the refresh
// after a recall, and screenshots.
#include "gui_fixture.h"

#include "gui_common/gui_style.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "keypad_keys.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

using Sent = std::vector<std::string>;

// Drives the sweep screen, which has a frequency view and a power view, each with a step and a
// sweep sub-view, and checks what each entry sends, refuses and redraws. showSweep opens the
// screen through its tab and marks the host's journal; each later read of sent() is expected to
// hold only the messages of the latest action. enter imitates the keypad by setting the unit
// without a signal and emitting valueChanged, while typeInto works the real keypad. deferredSent
// waits for commands queued on the event loop. These two lists hold the widgets only one view
// shows; the step and total time fields depend on the sub-view and are checked apart.
const char* const kFrequencyWidgets[] = {"frswDirCombo",     "frswPowerEdit", "frswStepSizeUnit",
                                         "frswStepSizeEdit", "frswStepsEdit", "frswStartUnit",
                                         "frswStopUnit",     "frswStartEdit", "frswStopEdit"};
const char* const kPowerWidgets[] = {"prswFreqUnit",     "prswStartEdit", "prswStopEdit", "prswStepsEdit",
                                     "prswStepSizeEdit", "prswDirCombo",  "prswFreqEdit"};

// Helpers resolve widgets by name on the window currently built, so each test's window has to be
// open before they are used.
class SweepScreenTest : public WindowTest {
protected:
    // The window shown on the sweep screen, as a click on the "Sweep" tab opens it.
    void showSweep()
    {
        showWindow("Sweep");
        ASSERT_EQ(m_window->getState(), STATE_FRSW);
        // Marking after the opening keeps whatever the window sent while building out of the first
        // sent() read.
        markNow();
    }

    QLineEdit* edit(const char* name) const { return widget<QLineEdit>(name); }
    QComboBox* combo(const char* name) const { return widget<QComboBox>(name); }
    QPushButton* screenButton(const char* name) const { return widget<QPushButton>(name); }
    QCheckBox* enableBox() const { return widget<QCheckBox>("sweepEnable"); }
    bool shown(const char* name) const { return widget<QWidget>(name)->isVisible(); }
    bool pressed(const char* name) const { return screenButton(name)->styleSheet() == PRESSED_WIDGET_BTN_STYLE; }
    // text and unit read what is displayed, so checks see the display's formatting and chosen unit
    // rather than the stored value.
    QString text(const char* name) const { return edit(name)->text(); }
    QString unit(const char* name) const { return combo(name)->currentText(); }

    // What the keypad leaves behind: the unit (when given, without a signal), the text, then valueChanged().
    void enter(const char* field, const QString& value, const char* units = nullptr, const QString& unitText = {})
    {
        if (units) {
            QComboBox* unitCombo = combo(units);
            // Signals are blocked so that the unit change does not fire the box's own handler,
            // which would apply the shown number at once. The earlier blocking state is restored
            // afterwards.
            const bool blocked = unitCombo->blockSignals(true);
            unitCombo->setCurrentText(unitText);
            unitCombo->blockSignals(blocked);
        }
        auto* target = widget<KeypadLineEdit>(field);
        target->setText(value);
        // valueChanged is what the screen acts on, and the text is then read in the unit box's
        // current unit.
        emit target->valueChanged();
    }

    // Types `keys` on the field's keypad and confirms with the unit key labelled `unitText`.
    void typeInto(const char* field, const std::vector<const char*>& keys, const QString& unitText)
    {
        bool opened = false;
        onNextModal([&](QWidget* modal) {
            auto* keypad = qobject_cast<VirtKeyboard*>(modal);
            ASSERT_NE(keypad, nullptr);
            opened = true;
            for (const char* key : keys) {
                VKButton* found = keypad_keys::keyLabelled(*keypad, QString::fromLatin1(key));
                ASSERT_NE(found, nullptr) << key;
                found->click();
            }
            // There is no Enter fallback here: unitText has to label a key on the keypad.
            VKButton* confirm = keypad_keys::keyLabelled(*keypad, unitText);
            ASSERT_NE(confirm, nullptr) << unitText.toStdString();
            confirm->click();
        });
        // A click, not a touch: the offscreen screen is smaller than the window.
        QTest::mouseClick(widget<KeypadLineEdit>(field), Qt::LeftButton);
        EXPECT_TRUE(opened);
    }
    // What a deferred action sends once the event loop runs it.
    Sent deferredSent()
    {
        Sent messages;
        // waitFor keeps the event loop turning and collects each read of sent(), so commands
        // queued to run after the current slot come out. It fails if none arrives in time.
        EXPECT_TRUE(waitFor([&] {
            for (const std::string& message : sent()) messages.push_back(message);
            return !messages.empty();
        }));
        return messages;
    }

    // clearToast puts up a placeholder, so a later toast() check can tell whether anything
    // replaced it.
    QString toast() const { return m_window->toast()->text(); }
    void clearToast() { m_window->toast()->showMessage(QStringLiteral("before"), 0); }

    // Which picture a lock button shows.
    bool showsIcon(const char* button, const char* path) const
    {
        const QImage shown = screenButton(button)->icon().pixmap(25, 25).toImage();
        // Both pictures are drawn at 25 by 25 and compared as images. The null check stops a
        // button without an icon from matching a resource that failed to load.
        return !shown.isNull() && shown == QIcon(QString::fromLatin1(path)).pixmap(25, 25).toImage();
    }
    // The lock visuals of a view: the stop (true) or the step size editable.
    void expectLock(const char* stopField, const char* stopUnit, const char* stepField, const char* stepUnit,
                    bool stopEditable) const
    {
        // The two lock buttons always show opposite pictures, and the unlocked one marks which
        // field takes input; the other field is disabled and grayed.
        EXPECT_TRUE(showsIcon("sweepStopLockButton", stopEditable ? ":/unlock.png" : ":/lock.png"));
        EXPECT_TRUE(showsIcon("sweepStepLockButton", stopEditable ? ":/lock.png" : ":/unlock.png"));
        EXPECT_EQ(edit(stopField)->isEnabled(), stopEditable);
        EXPECT_EQ(edit(stopField)->styleSheet(), stopEditable ? WIDGET_EDIT_STYLE : WIDGET_NO_EDIT_STYLE_GRAY);
        EXPECT_EQ(edit(stepField)->isEnabled(), !stopEditable);
        EXPECT_EQ(edit(stepField)->styleSheet(), stopEditable ? WIDGET_NO_EDIT_STYLE_GRAY : WIDGET_EDIT_STYLE);
        // The power view has no unit boxes for these fields, so its callers pass null and these
        // checks are skipped.
        if (stopUnit) EXPECT_EQ(combo(stopUnit)->isEnabled(), stopEditable);
        if (stepUnit) EXPECT_EQ(combo(stepUnit)->isEnabled(), !stopEditable);
    }
    void expectFrequencyLock(bool stopEditable) const
    {
        expectLock("frswStopEdit", "frswStopUnit", "frswStepSizeEdit", "frswStepSizeUnit", stopEditable);
    }
};

// The first opening shows the frequency view's step sub-view with the stop editable and the enable
// box clear, and it sends nothing.
TEST_F(SweepScreenTest, FirstOpeningShowsTheFrequencyStepSubViewWithTheStopEditable)
{
    showSweep();
    EXPECT_EQ(label("titleLabel")->text(), "   Sweep Mode - Create Frequency or Power sweep");
    for (const char* name : kFrequencyWidgets) EXPECT_TRUE(shown(name)) << name;
    for (const char* name : kPowerWidgets) EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(shown("frswStepTimeEdit"));
    EXPECT_TRUE(shown("frswStepTimeUnit"));
    for (const char* name : {"frswTotalTimeEdit", "frswTotalTimeUnit", "prswTotalTimeEdit", "prswStepTimeEdit"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(pressed("sweepFrequencyButton"));
    EXPECT_FALSE(pressed("sweepPowerButton"));
    EXPECT_TRUE(pressed("sweepStepButton"));
    EXPECT_FALSE(pressed("sweepSweepButton"));
    expectFrequencyLock(true);
    EXPECT_TRUE(shown("sweepEnable"));
    EXPECT_FALSE(enableBox()->isChecked());
    EXPECT_TRUE(enableBox()->isEnabled());

    // The record's values: 1 GHz to 2 GHz over 101 steps, 1 ms a step, -10 to 0 dBm over 11.
    EXPECT_EQ(text("frswStartEdit"), "1.000000000000");
    EXPECT_EQ(unit("frswStartUnit"), "GHz");
    // Frequencies in GHz carry twelve decimals, down to a millihertz.
    EXPECT_EQ(text("frswStopEdit"), "2.000000000000");
    EXPECT_EQ(text("frswStepsEdit"), "101");
    // The step size is (2 - 1) GHz over the 100 intervals between 101 steps, 10 MHz; the total is
    // 101 x 1 ms.
    EXPECT_EQ(text("frswStepSizeEdit"), "10.000000000");
    EXPECT_EQ(unit("frswStepSizeUnit"), "MHz");
    EXPECT_EQ(text("frswStepTimeEdit"), "1.000000");
    EXPECT_EQ(unit("frswStepTimeUnit"), "ms");
    EXPECT_EQ(text("frswTotalTimeEdit"), "101.000000");
    EXPECT_EQ(unit("frswTotalTimeUnit"), "ms");
    // Power values carry two decimals, and the step is 10 dB over 10 intervals.
    EXPECT_EQ(text("prswStartEdit"), "-10.00");
    EXPECT_EQ(text("prswStopEdit"), "0.00");
    EXPECT_EQ(text("prswStepSizeEdit"), "1.00");
    EXPECT_EQ(combo("frswDirCombo")->currentText(), "Normal");
    EXPECT_TRUE(sent().empty());
}

// Start and stop are checked against the 1e5 Hz to 20 GHz range and against each other before
// anything is sent. Each refusal leaves both fields on their last value, redrawn in GHz.
TEST_F(SweepScreenTest, StartAndStopEntriesAreCheckedBeforeTheyGoOut)
{
    showSweep();
    const QString range = getFreqRangeToast(1e5, 20e9, QString());
    const struct {
        const char* field;
        const char* units;
        const char* unitText;
        const char* value;
        Sent sent;
        const char* toast;  // null: none
        const char* start;
        const char* stop;
    } cases[] = {
        // The stored start in another unit: nothing sent, shown in GHz again.
        {"frswStartEdit", "frswStartUnit", "MHz", "1000", {}, nullptr, "1.000000000000", "2.000000000000"},
        {"frswStartEdit", "frswStartUnit", "GHz", "2", {}, "start equal to stop", "1.000000000000", "2.000000000000"},
        {"frswStopEdit", "frswStopUnit", "MHz", "1000", {}, "Stop equal to start", "1.000000000000", "2.000000000000"},
        {"frswStartEdit", "frswStartUnit", "GHz", "25", {}, "range", "1.000000000000", "2.000000000000"},
        {"frswStopEdit", "frswStopUnit", "Hz", "99999", {}, "range", "1.000000000000", "2.000000000000"},
        {"frswStopEdit", "frswStopUnit", "GHz", "x", {}, "range", "1.000000000000", "2.000000000000"},  // reads 0
        {"frswStopEdit",
         "frswStopUnit",
         "MHz",
         "3000",
         {":FRSW:STOP 3000000000"},
         nullptr,
         "1.000000000000",
         "3.000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value + " " + c.unitText);
        clearToast();
        enter(c.field, QString::fromLatin1(c.value), c.units, QString::fromLatin1(c.unitText));
        // sent() is read after every case, so each refused case is checked to have sent nothing.
        EXPECT_EQ(sent(), c.sent);
        // A null toast means the placeholder must survive, "range" stands for the range notice,
        // and any other text is matched as written.
        const QString wanted = !c.toast                      ? QStringLiteral("before")
                               : QString(c.toast) == "range" ? range
                                                             : QString::fromLatin1(c.toast);
        EXPECT_EQ(toast(), wanted);
        EXPECT_EQ(text("frswStartEdit"), c.start);
        EXPECT_EQ(unit("frswStartUnit"), "GHz");
        EXPECT_EQ(text("frswStopEdit"), c.stop);
        EXPECT_EQ(unit("frswStopUnit"), "GHz");
    }
    // The step size follows the new stop: (3 - 1) GHz over 100 steps.
    EXPECT_EQ(text("frswStepSizeEdit"), "20.000000000");

    // Refused by the host: the failure toast and the host's value.
    m_host.onHeader(":FRSW:STAR", Reply::error(-222, "Data out of range"));
    // From here on, the host answers every start command with an error.
    clearToast();
    enter("frswStartEdit", "1.5", "frswStartUnit", "GHz");
    // The start passes the local checks and goes out with three decimals of Hz before the host's
    // refusal comes back.
    EXPECT_EQ(sent(), Sent{":FRSW:STAR 1500000000.000"});
    EXPECT_EQ(toast(), "command send failure");
    // Start and step size both stay as they were, so no step size is derived from the refused
    // start.
    EXPECT_EQ(text("frswStartEdit"), "1.000000000000");
    EXPECT_EQ(text("frswStepSizeEdit"), "20.000000000");
}

// A keypad entry confirmed with a unit key changes both the unit box and the text, yet each entry
// sends a single command.
TEST_F(SweepScreenTest, KeypadUnitAndValueSendOneCommand)
{
    showSweep();
    // The unit arrives first and sends; the value that follows is the one now held.
    typeInto("frswStartEdit", {"1", "5", "0", "0"}, QStringLiteral("MHz"));
    EXPECT_EQ(sent(), Sent{":FRSW:STAR 1500000000.000"});
    // 1500 MHz is 1.5 GHz, and the field switches to GHz to show it.
    EXPECT_EQ(text("frswStartEdit"), "1.500000000000");
    EXPECT_EQ(unit("frswStartUnit"), "GHz");

    typeInto("frswStepTimeEdit", {"2", "5", "0"}, QStringLiteral("\u00b5s"));
    EXPECT_EQ(sent(), Sent{":FRSW:TIME 0.000250000"});
    EXPECT_EQ(text("frswStepTimeEdit"), "250.000");
    // The total follows: 101 steps of 250 µs make 25.25 ms.
    EXPECT_EQ(text("frswTotalTimeEdit"), "25.250000");

    screenButton("sweepPowerButton")->click();
    typeInto("prswFreqEdit", {"2", "5", "0", "0"}, QStringLiteral("KHz"));
    // 2500 KHz goes out as 2.5e6 Hz and shows as 2.5 MHz.
    EXPECT_EQ(sent(), Sent{":FREQ 2500000.000"});
    EXPECT_EQ(text("prswFreqEdit"), "2.500000000");
    EXPECT_EQ(unit("prswFreqUnit"), "MHz");
}

TEST_F(SweepScreenTest, LockDecidesWhetherAStartKeepsTheStopOrTheStepSize)
{
    showSweep();
    // Default lock: the stop stays, the step size is drawn again.
    enter("frswStartEdit", "1.5", "frswStartUnit", "GHz");
    EXPECT_EQ(sent(), Sent{":FRSW:STAR 1500000000.000"});
    EXPECT_EQ(text("frswStopEdit"), "2.000000000000");
    // (2 - 1.5) GHz over 100 intervals gives 5 MHz.
    EXPECT_EQ(text("frswStepSizeEdit"), "5.000000000");
    EXPECT_EQ(unit("frswStepSizeUnit"), "MHz");

    // One toggle: the step size is kept and the stop follows from it.
    screenButton("sweepStopLockButton")->click();
    EXPECT_TRUE(sent().empty());
    expectFrequencyLock(false);
    enter("frswStartEdit", "1.2", "frswStartUnit", "GHz");
    // 1.2 GHz + 100 x 5 MHz is 1.7 GHz. The start goes out first, then the derived stop.
    EXPECT_EQ(sent(), (Sent{":FRSW:STAR 1200000000.000", ":FRSW:STOP 1700000000"}));
    EXPECT_EQ(text("frswStopEdit"), "1.700000000000");
    EXPECT_EQ(text("frswStepSizeEdit"), "5.000000000");

    // So does a new step count: 1.2 GHz + 10 x 5 MHz.
    enter("frswStepsEdit", "11");
    EXPECT_EQ(sent(), (Sent{":FRSW:STEP 11", ":FRSW:STOP 1250000000"}));
    EXPECT_EQ(text("frswStopEdit"), "1.250000000000");
    // 11 steps of 1 ms make 11 ms.
    EXPECT_EQ(text("frswTotalTimeEdit"), "11.000000");

    // A refused start sends no derived stop.
    enter("frswStartEdit", "1.25", "frswStartUnit", "GHz");
    // 1.25 GHz equals the stop derived before, so the equality check refuses it before anything is
    // sent.
    EXPECT_EQ(toast(), "start equal to stop");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(text("frswStartEdit"), "1.200000000000");

    // The second toggle restores the first lock; neither sends anything.
    screenButton("sweepStepLockButton")->click();
    expectFrequencyLock(true);
    EXPECT_TRUE(sent().empty());
    enter("frswStartEdit", "1.1", "frswStartUnit", "GHz");
    EXPECT_EQ(sent(), Sent{":FRSW:STAR 1100000000.000"});
    // With the stop kept at 1.25 GHz, (1.25 - 1.1) GHz over 10 intervals gives 15 MHz.
    EXPECT_EQ(text("frswStepSizeEdit"), "15.000000000");
}

// With the step size editable, each accepted step size sends only the stop it derives and never
// the step size itself. The step size shows in MHz whatever unit it was entered in.
TEST_F(SweepScreenTest, StepSizeSetsTheStopWithinTheStopLimits)
{
    showSweep();
    screenButton("sweepStopLockButton")->click();
    // The notice names Stop, because the derived stop is what leaves the range.
    const QString frequencyRange = getFreqRangeToast(1e5, 20e9, QStringLiteral("Stop"));
    const struct {
        const char* value;
        const char* unitText;
        Sent sent;
        const char* stop;
        const char* stepSize;
    } cases[] = {
        {"20", "MHz", {":FRSW:STOP 3000000000"}, "3.000000000000", "20.000000000"},
        // 1 GHz + 100 x 200 MHz lies past 20 GHz: nothing sent, the host's values shown.
        {"200", "MHz", {}, "3.000000000000", "20.000000000"},
        // No equality step: the same step size sends the same stop again.
        {"20000", "KHz", {":FRSW:STOP 3000000000"}, "3.000000000000", "20.000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        clearToast();
        enter("frswStepSizeEdit", QString::fromLatin1(c.value), "frswStepSizeUnit", QString::fromLatin1(c.unitText));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(toast(), c.sent.empty() ? frequencyRange : QStringLiteral("before"));
        EXPECT_EQ(text("frswStopEdit"), c.stop);
        EXPECT_EQ(text("frswStepSizeEdit"), c.stepSize);
        EXPECT_EQ(unit("frswStepSizeUnit"), "MHz");
    }

    // The power sweep: -10 dBm + 10 x 4 dB passes 20 dBm.
    screenButton("sweepPowerButton")->click();
    ASSERT_EQ(m_window->getState(), STATE_PRSW);
    // The power view starts with the stop editable again, so its lock needs a click of its own.
    screenButton("sweepStopLockButton")->click();
    expectLock("prswStopEdit", nullptr, "prswStepSizeEdit", nullptr, false);
    clearToast();
    enter("prswStepSizeEdit", "4");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast(), getPowerRangeToast(-20, 20, QStringLiteral("Stop")));
    enter("prswStepSizeEdit", "2.5");
    // -10 dBm + 10 x 2.5 dB is 15 dBm, sent with two decimals.
    EXPECT_EQ(sent(), Sent{":PRSW:STOP 15.00"});
    EXPECT_EQ(text("prswStopEdit"), "15.00");
    EXPECT_EQ(text("prswStepSizeEdit"), "2.50");
}

// Step counts must lie in 2 to 4096, and the count times the 1 ms step time must also stay within
// the time maximum set below. Each view's notice has its own wording.
TEST_F(SweepScreenTest, StepCountsAreCheckedAgainstTheirLimitsAndTheTotalTime)
{
    showSweep();
    // Both maxima become 1e9 ns (1 s). The refusals below show that this bounds the total: 1001 x
    // 1 ms passes it, while 1000 x 1 ms does not.
    setWorking(LDT_FRS_STEP_TIME_MAX, 1e9);
    setWorking(LDT_PRS_STEP_TIME_MAX, 1e9);
    const struct {
        const char* field;
        const char* totalField;
        const char* value;
        Sent sent;
        QString toast;
        const char* shown;
    } cases[] = {
        {"frswStepsEdit", "frswTotalTimeEdit", "2.7", {":FRSW:STEP 2"}, "before", "2"},
        {"frswStepsEdit", "frswTotalTimeEdit", "1001", {}, getTimeRangeToast(1e3, 1e9, "Total Time"), "2"},
        {"frswStepsEdit", "frswTotalTimeEdit", "1", {}, "Steps Range 2 to 4096", "2"},
        {"frswStepsEdit", "frswTotalTimeEdit", "4097", {}, "Steps Range 2 to 4096", "2"},
        {"frswStepsEdit", "frswTotalTimeEdit", "x", {}, "Steps Range 2 to 4096", "2"},
        {"prswStepsEdit", "prswTotalTimeEdit", "1001", {}, getTimeRangeToast(1e3, 1e9, "Total"), "11"},
        {"prswStepsEdit", "prswTotalTimeEdit", "0", {}, "Steps range 2 to 4096", "11"},
        {"prswStepsEdit", "prswTotalTimeEdit", "1000", {":PRSW:STEP 1000"}, "before", "1000"},
    };
    // 2.7 is cut to 2 only after passing the range check. Each refusal leaves the last accepted
    // count: 2 in the frequency view, and the record's 11 in the power view until 1000 is taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        clearToast();
        enter(c.field, QString::fromLatin1(c.value));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_EQ(text(c.field), c.shown);
    }
    // Totals follow the counts: 2 x 1 ms, 1000 x 1 ms; the power step size over 999 steps.
    EXPECT_EQ(text("frswTotalTimeEdit"), "2.000000");
    EXPECT_EQ(text("prswTotalTimeEdit"), "1.000000000");
    EXPECT_EQ(unit("prswTotalTimeUnit"), "s");
    // With 2 steps, the one interval spans the whole 1 GHz; the power step is 10 dB over 999
    // intervals, about 0.01.
    EXPECT_EQ(text("frswStepSizeEdit"), "1.000000000000");
    EXPECT_EQ(unit("frswStepSizeUnit"), "GHz");
    EXPECT_EQ(text("prswStepSizeEdit"), "0.01");
}

// Step time and total time are tied through the step count. An entered total is divided into whole
// nanoseconds per step, the total shown is rebuilt from that step, and both must lie in their
// ranges.
TEST_F(SweepScreenTest, TotalAndStepTimesKeepEachOtherInStep)
{
    // Three steps make the division inexact.
    setShared(LDT_FRS_STEPS, 3);
    showSweep();
    const QString kMicro = QStringLiteral("\u00b5s");
    // 10 µs over 3 steps: 3333 ns a step, and the total shown is what that makes.
    enter("frswTotalTimeEdit", "10", "frswTotalTimeUnit", kMicro);
    EXPECT_EQ(sent(), Sent{":FRSW:TIME 0.000003333"});
    // 3 x 3333 ns is 9999 ns, shown as 9.999 µs.
    EXPECT_EQ(text("frswTotalTimeEdit"), "9.999");
    EXPECT_EQ(unit("frswTotalTimeUnit"), kMicro);
    EXPECT_EQ(text("frswStepTimeEdit"), "3.333");
    EXPECT_EQ(unit("frswStepTimeUnit"), kMicro);

    // Worked: 10001 ns / 3 cuts to the same 3333 ns; an 11 s total passes the 10 s limit; 2 µs / 3
    // is 666 ns, under the 1 µs step; 4 s x 3 is a 12 s total; 22 ms over the power view's 11
    // steps is 2 ms.
    const struct {
        const char* field;
        const char* units;
        const char* value;
        const char* unitText;
        Sent sent;
        QString toast;
    } cases[] = {
        // A total giving the same time per step sends nothing.
        {"frswTotalTimeEdit", "frswTotalTimeUnit", "10001", "ns", {}, "before"},
        {"frswTotalTimeEdit", "frswTotalTimeUnit", "11", "s", {}, getTimeRangeToast(1e3, 1e10, "Total")},
        {"frswTotalTimeEdit", "frswTotalTimeUnit", "2", "\u00b5s", {}, getTimeRangeToast(1e3, 1e10, "Step")},
        {"frswStepTimeEdit", "frswStepTimeUnit", "500", "ns", {}, getTimeRangeToast(1e3, 1e10, "Step")},
        {"frswStepTimeEdit", "frswStepTimeUnit", "4", "s", {}, getTimeRangeToast(1e3, 1e10, "Total")},
        {"frswStepTimeEdit", "frswStepTimeUnit", "2.5", "ms", {":FRSW:TIME 0.002500000"}, "before"},
        {"prswStepTimeEdit", "prswStepTimeUnit", "50", "ns", {}, getTimeRangeToast(1e3, 1e10, "Step")},
        {"prswTotalTimeEdit", "prswTotalTimeUnit", "-5", "ms", {}, getTimeRangeToast(1e3, 1e10, "Total")},
        {"prswTotalTimeEdit", "prswTotalTimeUnit", "22", "ms", {":PRSW:TIME 0.002000000"}, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        clearToast();
        enter(c.field, QString::fromLatin1(c.value), c.units, QString::fromUtf8(c.unitText));
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(toast(), c.toast);
    }
    // These are the last accepted entries: 2.5 ms a step makes a 7.5 ms total, and the power view
    // keeps the 22 ms typed while sending 2 ms a step.
    EXPECT_EQ(text("frswStepTimeEdit"), "2.500000");
    EXPECT_EQ(text("frswTotalTimeEdit"), "7.500000");
    EXPECT_EQ(unit("frswTotalTimeUnit"), "ms");
    EXPECT_EQ(text("prswStepTimeEdit"), "2.000000");
    EXPECT_EQ(text("prswTotalTimeEdit"), "22.000000");

    // A unit chosen alone applies the number shown in it.
    combo("frswStepTimeUnit")->setCurrentText("s");
    // 2.5 read in s is sent as 2.5 s, and the 7.5 s total stays within 10 s.
    EXPECT_EQ(sent(), Sent{":FRSW:TIME 2.500000000"});
    EXPECT_EQ(text("frswStepTimeEdit"), "2.500000000");
    clearToast();
    combo("frswStepTimeUnit")->setCurrentText("ns");
    EXPECT_TRUE(sent().empty());
    // 2.5 ns is under the 1 µs step minimum, so the box returns to s and nothing goes out.
    EXPECT_EQ(toast(), getTimeRangeToast(1e3, 1e10, "Step"));
    EXPECT_EQ(text("frswStepTimeEdit"), "2.500000000");
    EXPECT_EQ(unit("frswStepTimeUnit"), "s");
}

// Checking the box sends the enable mask with the shown view's bit set. A conflict is refused at
// once with a toast, and the box is unchecked later with the unchanged mask sent again.
TEST_F(SweepScreenTest, EnableBoxRefusedBesideAmUnchecksItselfAndSendsTheMaskOnce)
{
    // The record starts with a mask of 1, which the screen reports as AM.
    setShared(LDT_MODUL_CFG, 1);
    showSweep();
    EXPECT_FALSE(enableBox()->isChecked());
    enableBox()->setChecked(true);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast(), "cannot enable FRSW with AM on");
    EXPECT_TRUE(enableBox()->isChecked()) << "unchecked only once the slot has returned";
    // The uncheck runs once the event loop is free, and it re-sends the mask as it stood, 1.
    EXPECT_EQ(deferredSent(), Sent{":MODulation:ENABle:MASK 1"});
    EXPECT_FALSE(enableBox()->isChecked());

    // Without a conflict the bit of the view shown goes out.
    setWorking(LDT_MODUL_CFG, 0);
    // The shared record still holds 1, so this check passing shows that the conflict test reads
    // the working copy.
    enableBox()->setChecked(true);
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 8"});
    // The power view's bit 16 cannot join the frequency sweep's.
    screenButton("sweepPowerButton")->click();
    // Each view shows its own bit: the power view's box is clear while the frequency one is set.
    EXPECT_FALSE(enableBox()->isChecked());
    enableBox()->setChecked(true);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast(), "cannot enable PRSW with FRSW on");
    // The refusal again re-sends the mask as it stands, now 8.
    EXPECT_EQ(deferredSent(), Sent{":MODulation:ENABle:MASK 8"});
    screenButton("sweepFrequencyButton")->click();
    // Back on the frequency view the box shows its bit again, without a command.
    EXPECT_TRUE(enableBox()->isChecked());
    EXPECT_TRUE(sent().empty());

    // A mask the host did not take: the failure toast and the box unchecked.
    m_host.onHeader(":MODulation:ENABle:MASK", Reply::error(-200, "Execution error"));
    // Both copies are cleared, so no frequency bit is left to conflict with the power bit.
    setShared(LDT_MODUL_CFG, 0);
    setWorking(LDT_MODUL_CFG, 0);
    screenButton("sweepPowerButton")->click();
    EXPECT_FALSE(enableBox()->isChecked());
    clearToast();
    enableBox()->setChecked(true);
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 16"});
    EXPECT_EQ(toast(), "command send failure");
    // After the host refuses the mask, the undo sends it without the bit, 0, and clears the box.
    EXPECT_EQ(deferredSent(), Sent{":MODulation:ENABle:MASK 0"});
    EXPECT_FALSE(enableBox()->isChecked());
}

// Modulation On starts each enabled sweep that is not already running and disables the enable box
// while a sweep runs. Off stops each enabled sweep and clears both sweep bits from the handler's
// state.
TEST_F(SweepScreenTest, ModulationOnStartsOnlyEnabledSweepsThatAreOff)
{
    // The first case is already running, so On sends nothing. An FM bit beside FRSW does not
    // prevent the start, and AM alone starts and stops nothing.
    const struct {
        uint32_t mask;
        bool frequencySweepOn;
        Sent onSent;
        Sent offSent;
    } cases[] = {
        {MODENA_FRSW, true, {}, {":FRSW OFF"}},
        {MODENA_PRSW, false, {":PRSW:STAT ON"}, {":PRSW:STAT OFF"}},
        {MODENA_FRSW | MODENA_FM, false, {":FRSW ON"}, {":FRSW OFF"}},
        {MODENA_AM, false, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        setShared(LDT_RF_OUT, 1);
        setShared(LDT_MODUL_CFG, c.mask);
        setShared(LDT_FRS_STAT, c.frequencySweepOn ? 1 : 0);
        setShared(LDT_PRS_STAT, 0);
        // Each case seeds the host's record and builds a new window, which is torn down at the end
        // of the case.
        showSweep();

        emit m_window->SweepModOnSignal();
        EXPECT_EQ(sent(), c.onSent);
        // A sweep runs when it was on already or when On just started it.
        const bool sweepRuns = c.frequencySweepOn || !c.onSent.empty();
        EXPECT_EQ(enableBox()->isEnabled(), !sweepRuns);
        // A second On finds the sweep running and sends nothing.
        emit m_window->SweepModOnSignal();
        EXPECT_TRUE(sent().empty());

        // Modulation Off: the box is back before the stop commands go out. The check runs
        // while the first command waits for its answer.
        bool enabledWhileStopping = false;
        // Queued before the emit, the zero-delay timer records the box's state at the first turn
        // of the event loop.
        QTimer::singleShot(0, enableBox(), [&] { enabledWhileStopping = enableBox()->isEnabled(); });
        emit m_window->SweepModOffSignal();
        // With no stop command there is no wait for the timer to run in, so the flag only counts
        // when something is sent.
        if (!c.offSent.empty()) EXPECT_TRUE(enabledWhileStopping);
        EXPECT_EQ(sent(), c.offSent);
        EXPECT_TRUE(enableBox()->isEnabled());
        EXPECT_EQ(m_handler->getModulationsState() & (MODENA_FRSW | MODENA_PRSW), 0u);
        TearDown();
    }
}

// The sweep sub-view button swaps the step time for the total time. The power button then reopens
// the step sub-view, rewords the labels for power and shows the stop editable, all without a
// command.
TEST_F(SweepScreenTest, TypeButtonsReopenTheStepSubViewOfTheirView)
{
    showSweep();
    screenButton("sweepSweepButton")->click();
    EXPECT_TRUE(shown("frswTotalTimeEdit"));
    EXPECT_FALSE(shown("frswStepTimeEdit"));
    EXPECT_TRUE(pressed("sweepSweepButton"));

    screenButton("sweepPowerButton")->click();
    EXPECT_EQ(m_window->getState(), STATE_PRSW);
    for (const char* name : kPowerWidgets) EXPECT_TRUE(shown(name)) << name;
    for (const char* name : kFrequencyWidgets) EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(shown("prswStepTimeEdit"));
    for (const char* name : {"prswTotalTimeEdit", "frswTotalTimeEdit", "frswStepTimeEdit"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(pressed("sweepStepButton"));
    EXPECT_TRUE(pressed("sweepPowerButton"));
    EXPECT_FALSE(pressed("sweepFrequencyButton"));
    // The same labels now read in power terms.
    EXPECT_EQ(label("sweepStartLabel")->text(), "Start Power(dBm):");
    EXPECT_EQ(label("sweepStopLabel")->text(), "Stop Power(dBm):");
    EXPECT_EQ(label("sweepStepSizeLabel")->text(), "Step Size(dBm):");
    EXPECT_EQ(label("sweepCwLabel")->text(), "Frequency:");
    expectLock("prswStopEdit", nullptr, "prswStepSizeEdit", nullptr, true);
    EXPECT_TRUE(sent().empty());
}

// A direction change sends its keyword in capitals. When the host refuses it, the combo goes back
// to the entry it showed before, in either view.
TEST_F(SweepScreenTest, RefusedDirectionKeepsTheComboOnTheOldEntry)
{
    showSweep();
    combo("frswDirCombo")->setCurrentIndex(1);
    // Index 1 is UpDown, sent as UPDOWN.
    EXPECT_EQ(sent(), Sent{":FRSW:DIR UPDOWN"});
    EXPECT_EQ(combo("frswDirCombo")->currentText(), "UpDown");

    m_host.onHeader(":FRSW:DIR", Reply::error(-222, "Data out of range"));
    clearToast();
    combo("frswDirCombo")->setCurrentIndex(0);
    EXPECT_EQ(sent(), Sent{":FRSW:DIR NORMAL"});
    EXPECT_EQ(toast(), "command send failure");
    // The refused NORMAL leaves the combo on UpDown.
    EXPECT_EQ(combo("frswDirCombo")->currentText(), "UpDown");

    screenButton("sweepPowerButton")->click();
    m_host.onHeader(":PRSW:DIR", Reply::error(-222, "Data out of range"));
    combo("prswDirCombo")->setCurrentIndex(1);
    EXPECT_EQ(sent(), Sent{":PRSW:DIR UPDOWN"});
    // The refused UPDOWN leaves the power combo on Normal.
    EXPECT_EQ(combo("prswDirCombo")->currentText(), "Normal");
}

// A recall copies the host's sweep setup into the working copy and redraws the screen from it,
// putting the lock back on the stop without sending. Step counts of 1 and 0 show zero step sizes
// and a zero total.
TEST_F(SweepScreenTest, RecallShowsTheRecordsDirectionAndResetsTheLocksWithoutSending)
{
    showSweep();
    screenButton("sweepStopLockButton")->click();
    expectFrequencyLock(false);

    // The recalled setup as the host holds it, copied as a recall copies it.
    setSharedText(LDT_FRS_DIR, "UPDOWN");
    setShared(LDT_FRS_START, 3e9);
    setShared(LDT_FRS_STOP, 4e9);
    setShared(LDT_FRS_STEPS, 1);  // never divided by
    setShared(LDT_PRS_STEPS, 0);
    setShared(LDT_PRS_START, 5);
    // revert_preset(0) copies the shared record into the working copy, and the test requires it to
    // return 0.
    ASSERT_EQ(m_handler->revert_preset(0), 0);
    m_window->update_from_config(STATE_RECALL);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(combo("frswDirCombo")->currentText(), "UpDown");
    EXPECT_EQ(combo("prswDirCombo")->currentText(), "Normal");
    // The lock toggled at the start of the test is reset to the stop editable.
    expectFrequencyLock(true);
    EXPECT_EQ(text("frswStartEdit"), "3.000000000000");
    EXPECT_EQ(text("frswStepsEdit"), "1");
    EXPECT_EQ(text("frswStepSizeEdit"), "0.000");
    EXPECT_EQ(text("prswStartEdit"), "5.00");
    // Zero power steps likewise show a zero step size and a zero total.
    EXPECT_EQ(text("prswStepSizeEdit"), "0.00");
    EXPECT_EQ(text("prswTotalTimeEdit"), "0");

    // With one step the lock toggled to the step size derives no stop, and a total sends no time.
    screenButton("sweepStopLockButton")->click();
    enter("frswStartEdit", "3.5", "frswStartUnit", "GHz");
    EXPECT_EQ(sent(), Sent{":FRSW:STAR 3500000000.000"});
    screenButton("sweepPowerButton")->click();
    enter("prswTotalTimeEdit", "5", "prswTotalTimeUnit", "ms");
    EXPECT_TRUE(sent().empty());

    // The direction shown is the one accepted next.
    combo("frswDirCombo")->setCurrentIndex(0);
    // Setting index 0 only fires because the recall left the combo on UpDown.
    EXPECT_EQ(sent(), Sent{":FRSW:DIR NORMAL"});
}

// Each view's CW value is for the other quantity, the frequency view's power and the power view's
// frequency, and each is sent as soon as it is entered.
TEST_F(SweepScreenTest, CwValuesOfBothViews)
{
    showSweep();
    enter("frswPowerEdit", "-3.5");
    // Power goes out with four decimals and shows with two.
    EXPECT_EQ(sent(), Sent{":POW -3.5000"});
    EXPECT_EQ(text("frswPowerEdit"), "-3.50");
    screenButton("sweepPowerButton")->click();
    enter("prswFreqEdit", "1500", "prswFreqUnit", "MHz");
    EXPECT_EQ(sent(), Sent{":FREQ 1500000000.000"});
    EXPECT_EQ(text("prswFreqEdit"), "1.500000000000");
    // 1500 MHz shows back as 1.5 GHz.
    EXPECT_EQ(unit("prswFreqUnit"), "GHz");
}

// Each capture picks the type first and then the sub-view, since a type button reopens the step
// sub-view. Every capture must be 1280 by 800.
TEST_F(SweepScreenTest, Screenshots)
{
    showSweep();
    const struct {
        const char* type;
        const char* subView;
        const char* name;
    } views[] = {{"sweepFrequencyButton", "sweepStepButton", "sweep_frequency_step"},
                 {"sweepFrequencyButton", "sweepSweepButton", "sweep_frequency_sweep"},
                 {"sweepPowerButton", "sweepStepButton", "sweep_power_step"},
                 {"sweepPowerButton", "sweepSweepButton", "sweep_power_sweep"}};
    for (const auto& v : views) {
        screenButton(v.type)->click();
        screenButton(v.subView)->click();
        expectScreenshot(saveScreenshot(m_window.get(), QString::fromLatin1(v.name)), QSize(1280, 800));
    }
}

}  // namespace
