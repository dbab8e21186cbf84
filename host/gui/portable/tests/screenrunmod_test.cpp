// The run-mode screen in a main window over the fake host: the settings it applies when built,
// the button groups and what they show, the time and count entries and their refusals, the
// refresh after a recall, and the screenshots.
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

#include <QComboBox>
#include <QGroupBox>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;
using keypad_keys::keyLabelled;

// Drives the run-mode screen of a main window built over the fake host and checks what each action
// sends and shows. setRunMode seeds the host's shared record, so it has to run before buildWindow
// or showScreen builds the window. Actions are button clicks, keypad entries worked by typeInto,
// or valueChanged emitted by hand. Each check takes sentCount before its action and compares
// sentFrom of that position, so it sees only that action's messages. Results are read back from
// button style sheets, widget visibility, the toast text and the window's working copy of the
// record.
const QString kMicroSeconds = QStringLiteral("\u00b5s");

// Every helper looks widgets up by object name on the window built at that moment, so a window
// must exist before any of them is called.
class RunModeTest : public WindowTest {
protected:
    // The record's run mode before the window is built.
    void setRunMode(bool continuous, const char* source, const char* advance, const char* edge)
    {
        // Writes the host's shared record, which building reads. The continuous flag goes in as 1
        // or 0, and the three keywords go in unchecked, so cases can feed texts the screen has to
        // fall back from.
        setShared(LDT_INIT_RUN, continuous ? 1 : 0);
        setSharedText(LDT_TRG_SRC, source);
        setSharedText(LDT_TRG_ADV, advance);
        setSharedText(LDT_TRG_EDGE, edge);
    }

    // The window shown on the run-mode screen.
    void showScreen()
    {
        showWindow("Run Mode");
        // ASSERT ends the test at once when the tab leads elsewhere, so later lookups never run
        // against another screen's widgets.
        ASSERT_EQ(m_window->getState(), STATE_RUN_MODE);
    }

    template <typename Widget>
    Widget* find(const char* name) const
    {
        // A missing widget is a non-fatal failure tagged with its name rather than an ASSERT,
        // because gtest's ASSERT macros only work in functions returning void.
        auto* found = m_window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* screenButton(const char* name) const { return find<QPushButton>(name); }
    QComboBox* combo(const char* name) const { return find<QComboBox>(name); }
    KeypadLineEdit* edit(const char* name) const { return find<KeypadLineEdit>(name); }
    // Pressed means an exact match with the pressed style sheet; the screens mark their button
    // groups by style, so no checked state is consulted.
    bool pressed(const char* name) const { return screenButton(name)->styleSheet() == PRESSED_WIDGET_BTN_STYLE; }
    // isVisible is true only when the widget and all its parents are shown, so a field inside a
    // hidden group counts as hidden too.
    bool shown(const char* name) const { return find<QWidget>(name)->isVisible(); }

    // Messages the host received from position `from` on.
    std::vector<std::string> sentFrom(size_t from) const
    {
        std::vector<std::string> messages;
        // The journal is copied once. A `from` at or past its end gives an empty list, which is
        // how "nothing sent" is checked.
        const std::vector<FakeHost::Received> journal = m_host.journal();
        for (size_t i = from; i < journal.size(); ++i) messages.push_back(journal[i].message);
        return messages;
    }
    size_t sentCount() const { return m_host.journal().size(); }

    // Types `keys` on the edit's keypad and confirms with the unit key labelled `unit` (the Enter
    // key when empty), or leaves with "Esc" when `unit` is "Esc".
    void typeInto(KeypadLineEdit* target, const std::vector<const char*>& keys, const QString& unit)
    {
        bool opened = false;
        // The handler is armed before the click because it has to act on the keypad that the click
        // opens, and it fails the test if the modal is not a VirtKeyboard.
        onNextModal([&](QWidget* modal) {
            auto* keypad = qobject_cast<VirtKeyboard*>(modal);
            ASSERT_NE(keypad, nullptr);
            opened = true;
            for (const char* key : keys) {
                VKButton* found = keyLabelled(*keypad, QString::fromLatin1(key));
                ASSERT_NE(found, nullptr) << key;
                found->click();
            }
            // The confirming key, like every typed key, is looked up by its label, so a label this
            // keypad lacks fails with that label named instead of clicking nothing.
            VKButton* confirm = unit.isEmpty() ? keypad->unitButtons[3] : keyLabelled(*keypad, unit);
            ASSERT_NE(confirm, nullptr) << unit.toStdString();
            confirm->click();
        });
        // A click, not a touch: the offscreen screen is smaller than the window.
        QTest::mouseClick(target, Qt::LeftButton);
        // An ASSERT inside the handler only leaves the lambda, and if no modal appears the handler
        // never runs, so this flag is what proves the keypad opened.
        EXPECT_TRUE(opened);
    }

    void setWorkingText(char (&field)[KAVRI_TEXT_SIZE], const char* text)
    {
        // Zero-fills the whole field and copies at most one byte less than its size, so the text
        // stays terminated and an over-long one is cut.
        std::memset(field, 0, sizeof field);
        std::strncpy(field, text, sizeof field - 1);
    }
};

// Each case builds a window from its record and checks the four build commands in order
// (continuous flag, source, advance, slope) together with the buttons they press and the fields
// they show.
TEST_F(RunModeTest, BuildingAppliesTheRecordsRunModeInOrder)
{
    const struct {
        bool continuous;
        const char* source;
        const char* advance;
        const char* edge;
        std::vector<std::string> sent;
        const char* sourceButton;
        const char* stored;  // the working copy's source afterwards
    } cases[] = {
        {false,
         "TIMer",
         "ONCe",
         "POSitive",
         {":INIT:CONT OFF", ":TRIG:SOUR TIMer", ":TRIG:ADV ONCe", ":TRIG:EDG POSitive"},
         "timerSourceButton",
         "TIMer"},
        {true,
         "BUS",
         "STEP",
         "NEGative",
         {":INIT:CONT ON", ":TRIG:SOUR BUS", ":TRIG:ADV STEP", ":TRIG:EDG NEGative"},
         "busSourceButton",
         "BUS"},
        // No slope keyword: no slope command. A source the keypad table lacks runs external.
        {false,
         "SPI",
         "ONCe",
         "xyz",
         {":INIT:CONT OFF", ":TRIG:SOUR EXTernal", ":TRIG:ADV ONCe"},
         "extSourceButton",
         "EXTernal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        setRunMode(c.continuous, c.source, c.advance, c.edge);
        // Taken before the build, so the comparison covers exactly what building sent.
        const size_t before = sentCount();
        buildWindow();
        EXPECT_EQ(sentFrom(before), c.sent);
        EXPECT_TRUE(pressed(c.continuous ? "contButton" : "trigButton"));
        EXPECT_FALSE(pressed(c.continuous ? "trigButton" : "contButton"));
        for (const char* source : {"timerSourceButton", "extSourceButton", "busSourceButton"})
            EXPECT_EQ(pressed(source), std::strcmp(source, c.sourceButton) == 0) << source;
        // Any advance other than ONCe presses the step button, so the two advance buttons are
        // always opposite.
        EXPECT_EQ(pressed("onceButton"), std::strcmp(c.advance, "ONCe") == 0);
        EXPECT_EQ(pressed("stepButton"), std::strcmp(c.advance, "ONCe") != 0);
        // "Positive" starts pressed and stays so when the record names neither slope.
        EXPECT_EQ(pressed("negButton"), std::strcmp(c.edge, "NEGative") == 0);
        EXPECT_EQ(pressed("posButton"), std::strcmp(c.edge, "NEGative") != 0);
        // The working copy keeps the keyword that was sent, not the record's text: in the SPI case
        // it holds EXTernal.
        EXPECT_EQ(std::string(m_window->workingCopy()->RUNMODE.TriggerSrc), c.stored);
        EXPECT_EQ(button("manualButton")->isEnabled(), !c.continuous);
        // isVisibleTo is measured against the screen's group because this window was only built,
        // not shown, and plain isVisible would be false everywhere. The trigger group is present
        // only in trigger mode.
        EXPECT_EQ(find<QGroupBox>("triggerGroup")->isVisibleTo(find<QGroupBox>("runmodeScreen")), !c.continuous);
        // Tearing down inside the loop discards this window, so the next case seeds its record and
        // builds a fresh one.
        TearDown();
    }
}

// Starting from BUS and STEP, the timer fields stay hidden until the timer source is picked, and
// the count fields stay hidden until the ONCe advance is picked. Each field group follows only its
// own button.
TEST_F(RunModeTest, ButtonsShowTheirWidgetsAndTheHeader)
{
    setRunMode(false, "BUS", "STEP", "POSitive");
    showScreen();
    EXPECT_EQ(label("titleLabel")->text(), "   Run Mode");
    EXPECT_TRUE(shown("triggerGroup"));
    EXPECT_FALSE(shown("timerEdit"));
    EXPECT_FALSE(shown("countEdit"));

    screenButton("timerSourceButton")->click();
    for (const char* name : {"timerLabel", "timerEdit", "timerUnit"}) EXPECT_TRUE(shown(name)) << name;
    EXPECT_FALSE(shown("countLabel"));
    EXPECT_FALSE(shown("countEdit"));

    screenButton("onceButton")->click();
    EXPECT_TRUE(shown("countLabel"));
    EXPECT_TRUE(shown("countEdit"));
    EXPECT_TRUE(m_window->workingCopy()->RUNMODE.TriggerAdvance == std::string("ONCe"));

    screenButton("negButton")->click();
    EXPECT_TRUE(pressed("negButton"));
    EXPECT_FALSE(pressed("posButton"));

    // Taken after the source, advance and slope clicks, so the comparison holds just the two mode
    // clicks: continuous sends ON and trigger sends OFF.
    const size_t before = sentCount();
    screenButton("contButton")->click();
    // Continuous mode hides the trigger settings and disables the manual trigger, and the status
    // label names the mode.
    EXPECT_FALSE(shown("triggerGroup"));
    EXPECT_FALSE(button("manualButton")->isEnabled());
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Continuous");
    screenButton("trigButton")->click();
    EXPECT_TRUE(shown("triggerGroup"));
    EXPECT_TRUE(button("manualButton")->isEnabled());
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Trigger");
    EXPECT_EQ(sentFrom(before), (std::vector<std::string>{":INIT:CONT ON", ":INIT:CONT OFF"}));
}

// The period is shown in the unit box's unit with enough decimals to reach nanoseconds: 1 ms shows
// as 1.000000, 500 µs as 500.000 and 500 s as 500.000000000. The host gets seconds with ten
// decimals.
TEST_F(RunModeTest, TimerPeriodIsReadInTheUnitBoxAndSentInSeconds)
{
    setRunMode(false, "TIMer", "ONCe", "POSitive");
    showScreen();
    KeypadLineEdit* period = edit("timerEdit");
    QComboBox* unit = combo("timerUnit");
    EXPECT_EQ(period->text(), "1.000000");
    EXPECT_EQ(unit->currentText(), "ms");

    // A unit change alone re-reads the shown number: 1 µs is the lower limit.
    size_t before = sentCount();
    // Index 1 is µs here, so the shown 1 is read as 1e-6 s.
    unit->setCurrentIndex(1);
    EXPECT_EQ(sentFrom(before), std::vector<std::string>{":TRIG:TIM:TIME 0.0000010000"});

    before = sentCount();
    typeInto(period, {"5", "0", "0"}, kMicroSeconds);
    EXPECT_EQ(sentFrom(before), std::vector<std::string>{":TRIG:TIM:TIME 0.0005000000"});
    EXPECT_EQ(period->text(), "500.000");
    EXPECT_EQ(unit->currentText(), kMicroSeconds);
    // The working copy holds nanoseconds, so 500 µs is stored as 500000.
    EXPECT_DOUBLE_EQ(m_window->workingCopy()->RUNMODE.TriggerTimerTime, 500000);

    // 500 s lies beyond the record's 10 s: the range notice, nothing sent, the host's value shown.
    before = sentCount();
    // Read in s, the shown 500 becomes 5e11 ns, past the 1e10 ns maximum. The notice gives its
    // limits in ns (1e3 to 1e10, that is 1 µs to 10 s), and the box goes back to µs.
    unit->setCurrentText("s");
    EXPECT_EQ(sentCount(), before);
    EXPECT_EQ(m_window->toast()->text(), getTimeRangeToast(1e3, 1e10, QString()));
    EXPECT_EQ(period->text(), "500.000");
    EXPECT_EQ(unit->currentText(), kMicroSeconds);

    // With the maximum raised to 1e12 ns (1000 s), the same change passes. It fires again because
    // the refusal had put the box back on µs.
    setWorking(LDT_TRG_TIMER_TIME_MAX, 1e12);
    unit->setCurrentText("s");
    EXPECT_EQ(sentFrom(before), std::vector<std::string>{":TRIG:TIM:TIME 500.0000000000"});
    EXPECT_EQ(period->text(), "500.000000000");
    EXPECT_EQ(unit->currentText(), "s");
}

// Unlike the timer, the delay's unit box sends nothing on its own and leaves the number as it is;
// the unit only counts for the next confirmed entry.
TEST_F(RunModeTest, DelayUnitTakesEffectWithTheNextEntryAndEscChangesNothing)
{
    setRunMode(false, "EXTernal", "ONCe", "POSitive");
    showScreen();
    KeypadLineEdit* delay = edit("delayEdit");
    QComboBox* unit = combo("delayUnit");
    EXPECT_EQ(delay->text(), "0");
    EXPECT_EQ(unit->currentText(), "ns");

    const size_t before = sentCount();
    unit->setCurrentIndex(2);
    EXPECT_EQ(sentCount(), before);
    EXPECT_EQ(delay->text(), "0");

    // Esc closes the keypad with nothing sent and the old text kept, while the unit box stays on
    // the ms picked before.
    typeInto(delay, {"7"}, "Esc");
    EXPECT_EQ(sentCount(), before);
    EXPECT_EQ(delay->text(), "0");
    EXPECT_EQ(unit->currentText(), "ms");

    // Confirmed in the box's unit: 7 is read in ms.
    typeInto(delay, {"7"}, "ms");
    // 7 ms goes out as 0.007 s.
    EXPECT_EQ(sentFrom(before), std::vector<std::string>{":TRIG:DEL 0.0070000000"});
    EXPECT_EQ(delay->text(), "7.000000");
    EXPECT_EQ(unit->currentText(), "ms");

    // Beyond the 1 s of the record: the range notice and nothing sent.
    const size_t refused = sentCount();
    // 2 s is 2e9 ns, past the 1e9 ns maximum, so the entry is refused and the previous 7 ms stays
    // with its unit.
    typeInto(delay, {"2"}, "s");
    EXPECT_EQ(sentCount(), refused);
    EXPECT_EQ(m_window->toast()->text(), getTimeRangeToast(0, 1e9, QString()));
    EXPECT_EQ(delay->text(), "7.000000");
    EXPECT_EQ(unit->currentText(), "ms");
}

// A count is compared with 1 to 1000000 as a decimal first and cut to a whole number only once
// accepted: 2.9 passes and goes out as 2, while 1000001 and 1e30 are refused before any cut.
TEST_F(RunModeTest, CountIsRangeCheckedAsANumberThenCut)
{
    setRunMode(false, "EXTernal", "ONCe", "POSitive");
    showScreen();
    KeypadLineEdit* count = edit("countEdit");
    EXPECT_EQ(count->text(), "1");

    size_t before = sentCount();
    // Confirmed with the Enter key, the count goes out as a plain integer and shows the same way.
    typeInto(count, {"5"}, QString());
    EXPECT_EQ(sentFrom(before), std::vector<std::string>{":TRIG:COUN 5"});
    EXPECT_EQ(count->text(), "5");

    // The keypad offers no point for a count; other texts come as they are.
    const QString range = QStringLiteral("Range 1 to 1000000");
    const struct {
        const char* entry;
        std::vector<std::string> sent;
        const char* shown;
    } entries[] = {
        {"2.9", {":TRIG:COUN 2"}, "2"}, {"1000000", {":TRIG:COUN 1000000"}, "1000000"},
        {"0", {}, "1000000"},           {"1000001", {}, "1000000"},
        {"1e30", {}, "1000000"},  // far beyond any whole number of the record
        {"x", {}, "1000000"},     // no number reads 0
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.entry);
        before = sentCount();
        // A placeholder toast shows whether the entry replaced it; only refusals put up the range
        // notice.
        m_window->toast()->showMessage("before", 0);
        // Setting the text and emitting valueChanged imitates what the keypad leaves behind,
        // including entries the keypad could not type.
        count->setText(QString::fromLatin1(e.entry));
        emit count->valueChanged();
        EXPECT_EQ(sentFrom(before), e.sent);
        EXPECT_EQ(m_window->toast()->text(), e.sent.empty() ? range : QStringLiteral("before")) << "toast";
        // Refused entries show the last accepted count, the 1000000 taken in the second entry, not
        // the refused text.
        EXPECT_EQ(count->text(), e.shown);
    }
}

// The host answers the source, continuous and timer commands with an error. Each refused action
// shows the failure toast and leaves the buttons, the visible fields, the working copy and the
// period as they were.
TEST_F(RunModeTest, RefusedCommandsKeepTheButtonsAndTheView)
{
    setRunMode(false, "TIMer", "ONCe", "POSitive");
    showScreen();
    // From here on, every command with these headers gets that error reply.
    m_host.onHeader(":TRIG:SOUR", Reply::error(-113, "Undefined header"));
    m_host.onHeader(":INIT:CONT", Reply::error(-113, "Undefined header"));
    m_host.onHeader(":TRIG:TIM:TIME", Reply::error(-113, "Undefined header"));

    screenButton("busSourceButton")->click();
    EXPECT_EQ(m_window->toast()->text(), "command send failure");
    EXPECT_TRUE(pressed("timerSourceButton"));
    EXPECT_FALSE(pressed("busSourceButton"));
    EXPECT_TRUE(shown("timerEdit"));
    // The working copy still holds TIMer, so a refused command does not change the record.
    EXPECT_EQ(std::string(m_window->workingCopy()->RUNMODE.TriggerSrc), "TIMer");

    // The status bar's word stays the instrument's when the host refused the click.
    m_window->toast()->showMessage("before", 0);
    screenButton("contButton")->click();
    // The placeholder set just before shows that this failure notice comes from the refused
    // continuous click.
    EXPECT_EQ(m_window->toast()->text(), "command send failure");
    EXPECT_TRUE(pressed("trigButton"));
    EXPECT_TRUE(shown("triggerGroup"));
    EXPECT_TRUE(button("manualButton")->isEnabled());
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Trigger");

    // A period not confirmed: the field shows the value read back.
    m_window->toast()->showMessage("before", 0);
    typeInto(edit("timerEdit"), {"5"}, "ms");
    EXPECT_EQ(m_window->toast()->text(), "command send failure");
    // The field goes back to the 1 ms read back, and the unit box stays on ms.
    EXPECT_EQ(edit("timerEdit")->text(), "1.000000");
    EXPECT_EQ(combo("timerUnit")->currentText(), "ms");
}

// A recall re-reads the working copy into the mode, source, advance and slope buttons and into the
// three value fields, without sending any command.
TEST_F(RunModeTest, RecallRefreshesWithoutSending)
{
    setRunMode(true, "TIMer", "ONCe", "POSitive");
    showScreen();
    EXPECT_FALSE(shown("triggerGroup"));
    EXPECT_FALSE(button("manualButton")->isEnabled());

    // Text fields are written straight into the working copy through this pointer; numbers go
    // through setWorking.
    KAVRI_CONFIG* config = m_window->workingCopy();
    const size_t before = sentCount();
    // Only the working copy changes, and that is what update_from_config reads; the host's record
    // still says continuous.
    setWorking(LDT_INIT_RUN, 0);
    m_window->update_from_config(STATE_RECALL);
    EXPECT_TRUE(shown("triggerGroup"));
    EXPECT_TRUE(button("manualButton")->isEnabled());
    EXPECT_TRUE(pressed("trigButton"));
    // TIMer with ONCe shows the timer fields again once the trigger group is back.
    EXPECT_TRUE(shown("timerEdit"));

    setWorkingText(config->RUNMODE.TriggerSrc, "BUS");
    setWorkingText(config->RUNMODE.TriggerAdvance, "STEP");
    setWorkingText(config->RUNMODE.TrigEdge, "NEGative");
    setWorking(LDT_TRG_DELAY, 2500);
    setWorking(LDT_TRG_TIMER_TIME, 3e9);
    setWorking(LDT_TRG_COUNT, 42);
    // The values are in nanoseconds: 2500 shows as 2.500 µs and 3e9 as 3.000000000 s. The timer
    // and count fields are filled even though BUS and STEP hide them.
    m_window->update_from_config(STATE_RECALL);
    EXPECT_TRUE(pressed("busSourceButton"));
    EXPECT_FALSE(pressed("timerSourceButton"));
    for (const char* name : {"timerLabel", "timerEdit", "timerUnit", "countLabel", "countEdit"})
        EXPECT_FALSE(shown(name)) << name;
    EXPECT_TRUE(pressed("stepButton"));
    EXPECT_TRUE(pressed("negButton"));
    EXPECT_EQ(edit("delayEdit")->text(), "2.500");
    EXPECT_EQ(combo("delayUnit")->currentText(), kMicroSeconds);
    EXPECT_EQ(edit("timerEdit")->text(), "3.000000000");
    EXPECT_EQ(combo("timerUnit")->currentText(), "s");
    EXPECT_EQ(edit("countEdit")->text(), "42");

    // An unknown slope leaves the buttons.
    setWorkingText(config->RUNMODE.TrigEdge, "xyz");
    m_window->update_from_config(STATE_RECALL);
    EXPECT_TRUE(pressed("negButton"));
    // Three recalls and no message: `before` was taken ahead of all of them.
    EXPECT_EQ(sentCount(), before);
}

// Continuous mode is captured first, with the trigger group hidden, then trigger mode; both
// captures must be 1280 by 800.
TEST_F(RunModeTest, Screenshots)
{
    setRunMode(true, "TIMer", "ONCe", "POSitive");
    showScreen();
    expectScreenshot(saveScreenshot(m_window.get(), "runmode_continuous"), QSize(1280, 800));
    screenButton("trigButton")->click();
    // ASSERT, so the second capture is never taken of a layout that lacks the trigger group.
    ASSERT_TRUE(shown("triggerGroup"));
    expectScreenshot(saveScreenshot(m_window.get(), "runmode_triggered"), QSize(1280, 800));
}

}  // namespace
