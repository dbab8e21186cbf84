// The main window over the fake host: layout, status bar, the header's RF, modulation and
// trigger controls, error reports and closing.
#include "gui_fixture.h"

#include "gui_common/toast_overlay.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "mainwindow_style.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

// Messages the host received since `from`.
std::vector<std::string> sentSince(const FakeHost& host, size_t from)
{
    // Takes a snapshot of the journal. If from is at or past its end, the result is empty.
    std::vector<std::string> messages;
    const std::vector<FakeHost::Received> journal = host.journal();
    for (size_t i = from; i < journal.size(); ++i) messages.push_back(journal[i].message);
    return messages;
}

// Spies on the five signals the screens listen to.
struct ScreenSignals {
    // Each spy counts only emissions made after it was created.
    explicit ScreenSignals(MainWindow* window)
        : mainOn(window, &MainWindow::MainModOnSignal), mainOff(window, &MainWindow::MainModOffSignal),
          sweepOn(window, &MainWindow::SweepModOnSignal), sweepOff(window, &MainWindow::SweepModOffSignal),
          list(window, &MainWindow::ListOnOffSignal)
    {}
    QSignalSpy mainOn;
    QSignalSpy mainOff;
    QSignalSpy sweepOn;
    QSignalSpy sweepOff;
    QSignalSpy list;
};

using MainWindowTest = WindowTest;

TEST_F(MainWindowTest, FramesTheScreenAsTheLayoutSays)
{
    buildWindow();
    EXPECT_EQ(m_window->size(), QSize(1280, 800));
    EXPECT_TRUE(m_window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(label("titleLabel")->geometry(), QRect(0, 60, 1280, 38));
    EXPECT_EQ(m_window->tabBar()->geometry(), QRect(0, 0, 1280, 60));
    EXPECT_EQ(m_window->statusBar()->height(), 45);

    const struct {
        const char* name;
        QString text;
        QRect geometry;
        // A reference to the shared style constants, so the check is against the exact strings the
        // window uses.
        const QString& style;
    } buttons[] = {
        {"modOnButton", "On", {1100, 535, 80, 55}, UNPRESSED_MOD_BTN_STYLE},
        {"modOffButton", "Off", {1190, 535, 80, 55}, PRESSED_MOD_BTN_STYLE},
        {"manualButton", "Manual", {1100, 625, 170, 30}, UNPRESSED_MOD_BTN_STYLE},
        {"rfOnButton", "On", {1100, 690, 80, 55}, UNPRESSED_MOD_BTN_STYLE},
        {"rfOffButton", "Off", {1190, 690, 80, 55}, PRESSED_MOD_BTN_STYLE},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.name);
        QPushButton* found = button(b.name);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->text(), b.text);
        EXPECT_EQ(found->geometry(), b.geometry);
        EXPECT_EQ(found->styleSheet(), b.style);
    }
    const struct {
        QString text;
        QRect geometry;
    } labels[] = {
        {"Modulation:", {1100, 500, 170, 30}},
        {"Trigger:", {1100, 590, 170, 30}},
        {"RF OUT:", {1100, 655, 170, 30}},
    };
    for (const auto& l : labels) {
        // Matching labels are counted, so a duplicate label or a missing one fails the test.
        int matching = 0;
        for (QLabel* found : m_window->findChildren<QLabel*>()) {
            if (found->text() != l.text) continue;
            ++matching;
            EXPECT_EQ(found->geometry(), l.geometry) << l.text.toStdString();
            EXPECT_EQ(found->styleSheet(), WIDGET_LBL_BOLD2_STYLE);
        }
        EXPECT_EQ(matching, 1) << l.text.toStdString();
    }
    // RF is off in the records: the modulation pair cannot be used.
    EXPECT_FALSE(button("modOnButton")->isEnabled());
    EXPECT_FALSE(button("modOffButton")->isEnabled());
    EXPECT_EQ(m_window->getState(), STATE_CW_MOD);
}

TEST_F(MainWindowTest, StatusBarShowsTheWorkingCopyInTheChosenUnit)
{
    buildWindow();
    setWorking(LDT_FREQ, 2.4e9);
    setWorking(LDT_PWR, -3.5);
    // 2.4e9 Hz is divided per unit and printed with 12, 9, 6 or 3 decimals, giving the same number
    // of digits each time: for example 2.4e9 / 1e6 = 2400.000000000 MHz. Lowercase "kHz" and an
    // empty unit are not recognised, so no number is printed.
    const struct {
        const char* unit;
        const char* field;
    } cases[] = {
        {"GHz", "  Frequency: 2.400000000000 GHz"},
        {"MHz", "  Frequency: 2400.000000000 MHz"},
        {"KHz", "  Frequency: 2400000.000000 KHz"},
        {"Hz", "  Frequency: 2400000000.000 Hz"},
        {"kHz", "  Frequency:  kHz"},
        {"", "  Frequency:  "},
    };
    for (const auto& c : cases) {
        m_window->deviceState().frequencyUnit = QString::fromLatin1(c.unit);
        m_window->UpdateStatusBar();
        EXPECT_EQ(label("frequencyLabel")->text(), QString::fromLatin1(c.field)) << c.unit;
    }
    // The power is shown with two decimals.
    EXPECT_EQ(label("powerLabel")->text(), "Power: -3.50 dBm");
    EXPECT_EQ(label("modeLabel")->text(), "Mode: CW");
    // The run-mode word is the record's, whatever the buttons or the states said.
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Continuous");
    // A run-mode handler alone does not change the label; the text follows LDT_INIT_RUN in the
    // working copy.
    m_window->OnRunModeTrig();
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Continuous");
    // With LDT_INIT_RUN at 0 the label reads Trigger, even after OnRunModeCont.
    setWorking(LDT_INIT_RUN, 0);
    m_window->OnRunModeCont();
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Trigger");
    m_window->UpdateDeviceState(STATE_RUN_MODE);
    m_window->UpdateStatusBar();
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Trigger");
}

// The records are the truth: what another client changes shows at the next tick or screen
// change, without a command of the panel's own.
TEST_F(MainWindowTest, AnotherClientsChangesShowWithoutACommand)
{
    showWindow();
    ASSERT_EQ(button("rfOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    const size_t before = m_host.journal().size();
    const QString fieldBefore = widget<QLineEdit>("cwFrequency")->text();

    // Unchanged records: nothing to show.
    EXPECT_FALSE(m_window->refreshFromRecords());

    setShared(LDT_RF_OUT, 1);
    setShared(LDT_FREQ, 3e9);
    setShared(LDT_INIT_RUN, 0);
    // Going by GetStatusBarMode below, bit 0 is AM and bit 1 is FM, so a mask of 2 together with
    // FM_STAT 1 means FM is running.
    setShared(LDT_MODUL_CFG, 2);
    setShared(LDT_FM_STAT, 1);
    EXPECT_TRUE(m_window->refreshFromRecords());
    EXPECT_EQ(button("rfOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("rfOffButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("modOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_TRUE(button("modOnButton")->isEnabled());
    EXPECT_NE(widget<QLineEdit>("cwFrequency")->text(), fieldBefore);
    // 3e9 Hz shown in GHz with 12 decimals.
    EXPECT_EQ(widget<QLineEdit>("cwFrequency")->text(), "3.000000000000");
    EXPECT_EQ(label("runModeLabel")->text(), "Run Mode: Trigger");
    EXPECT_TRUE(button("manualButton")->isEnabled());
    EXPECT_EQ(label("modeLabel")->text(), "Mode: FM");
    // The refresh also copies the shared records into the working copy.
    EXPECT_EQ(m_window->workingCopy()->ANALOGOUTPUT.RfOutput, On);

    // Another client switches the modulation and the output off: shown off, nothing sent
    // (a refresh never switches anything on the instrument).
    setShared(LDT_FM_STAT, 0);
    setShared(LDT_RF_OUT, 0);
    EXPECT_TRUE(m_window->refreshFromRecords());
    EXPECT_EQ(button("rfOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("modOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_FALSE(button("modOnButton")->isEnabled());
    EXPECT_EQ(label("modeLabel")->text(), "Mode: CW");
    EXPECT_EQ(sentSince(m_host, before), std::vector<std::string>{});

    // A screen change reloads first: the power set meanwhile is on the screen it opens.
    setShared(LDT_PWR, -7.25);
    // Leaving the screen and coming back reloads the records, without sending any command.
    m_window->change_state(STATE_FRSW, STATE_NONE);
    m_window->change_state(STATE_CW_MOD, STATE_NONE);
    EXPECT_EQ(widget<QLineEdit>("cwPower")->text(), "-7.25");
    EXPECT_EQ(label("powerLabel")->text(), "Power: -7.25 dBm");
    EXPECT_EQ(sentSince(m_host, before), std::vector<std::string>{});
}

// A tab that changes the mode word shows it at once, also on a screen that does not refresh
// the status bar itself.
TEST_F(MainWindowTest, TabsShowTheirModeWordInTheStatusBar)
{
    showWindow();
    // The test fails unless exactly one tab has that text. In a Qt button text, "&&" stands for a
    // literal ampersand.
    const auto clickTab = [this](const char* text) {
        int clicked = 0;
        for (IntfButton* tab : m_window->tabBar()->buttons()) {
            if (tab->text() != QLatin1String(text)) continue;
            tab->click();
            ++clicked;
        }
        ASSERT_EQ(clicked, 1) << text;
    };
    clickTab("Sweep");
    EXPECT_EQ(label("modeLabel")->text(), "Mode: FRSW");
    clickTab("CW && Modulation");
    EXPECT_EQ(m_window->getState(), STATE_CW_MOD);
    EXPECT_EQ(label("modeLabel")->text(), "Mode: CW");
    clickTab("Sweep");
    clickTab("System");
    EXPECT_EQ(label("modeLabel")->text(), "Mode: FRSW") << "a tab without a mode word keeps the last one";
}

TEST_F(MainWindowTest, ModeTextNamesTheModulationsOrTheModeWord)
{
    buildWindow();
    // 33 is 0x21, which is bits 0 and 5: AM and Pulse. 0xFF names all eight bits in order, and
    // 0x100 is outside them.
    EXPECT_EQ(m_window->GetStatusBarMode(33), "Mode: AM, Pulse");
    EXPECT_EQ(m_window->GetStatusBarMode(0xFF), "Mode: AM, FM, PM, FRSW, PRSW, Pulse, List, Pattern");
    EXPECT_EQ(m_window->GetStatusBarMode(0x100), "Mode: ");  // no bit of the eight
    const struct {
        STATE state;
        const char* word;
    } words[] = {
        {STATE_FRSW, "FRSW"},       {STATE_SYSTEM, "FRSW"}, {STATE_NONE, "FRSW"},     {STATE_AM, "AM"},
        {STATE_FM, "FM"},           {STATE_PM, "PM"},       {STATE_PULSE, "Pulse"},   {STATE_PATTERN_FILES, "Pattern"},
        {STATE_LIST_FILES, "LIST"}, {STATE_PRSW, "PRSW"},   {STATE_RUN_MODE, "PRSW"}, {STATE_CW_MOD, "CW"},
    };
    for (const auto& w : words) {
        m_window->UpdateDeviceState(w.state);
        EXPECT_EQ(m_window->GetStatusBarMode(0), QStringLiteral("Mode: ") + w.word) << w.state;
    }
    // Switching Pulse on makes it the word, and switching it off goes back to CW.
    m_window->onModOnOff(1, STATE_PULSE);
    EXPECT_EQ(m_window->GetStatusBarMode(0), "Mode: Pulse");
    m_window->onModOnOff(0, STATE_PULSE);
    EXPECT_EQ(m_window->GetStatusBarMode(0), "Mode: CW");
}

TEST_F(MainWindowTest, RefusedModulationIsExplainedInTheToast)
{
    buildWindow();
    const struct {
        int mod;
        int32_t mask;
        // mod is the bit being enabled and mask is the set already on. For example, 0x20 (Pulse)
        // against 0x50 (PRSW and List) names PRSW. 0 against 6 (FM and PM) is an unsupported pair,
        // and 0x100 has no known conflicting bit, so the toast is empty.
        const char* text;
    } cases[] = {
        {2, 1, "cannot enable FM with AM on"},
        {4, 3, "cannot enable PM with AM on"},
        {0x20, 0x50, "cannot enable Pulse with PRSW on"},
        {0, 6, "combination of modulation not supported"},
        {1, -1, "no mudulation enabled"},
        {1, 0x100, ""},  // no conflicting bit among the eight
    };
    for (const auto& c : cases) {
        // The toast is reset before each case, so an empty expected text really means no message
        // was shown.
        m_window->toast()->showMessage("before", 0);
        m_window->reportScpiError(c.mod, c.mask);
        EXPECT_EQ(m_window->toast()->text(), QString::fromLatin1(c.text)) << c.mod << " " << c.mask;
    }
}

TEST_F(MainWindowTest, RfButtonsSendTheCommandAndFollowTheHost)
{
    buildWindow();
    m_window->show();
    ScreenSignals spies(m_window.get());
    // Only commands sent after this index are compared, not the ones from start-up.
    const size_t start = m_host.journal().size();

    button("rfOnButton")->click();
    EXPECT_EQ(sentSince(m_host, start), std::vector<std::string>{":OUTP ON"});
    EXPECT_EQ(button("rfOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("rfOffButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    EXPECT_TRUE(button("modOnButton")->isEnabled());
    EXPECT_TRUE(button("modOffButton")->isEnabled());
    EXPECT_EQ(spies.mainOn.count(), 0) << "RF On switches no modulation on";

    const int offsBefore = spies.mainOff.count();
    button("rfOffButton")->click();
    EXPECT_EQ(sentSince(m_host, start), (std::vector<std::string>{":OUTP ON", ":OUTP OFF"}));
    EXPECT_EQ(button("rfOnButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("rfOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_FALSE(button("modOnButton")->isEnabled());
    EXPECT_FALSE(button("modOffButton")->isEnabled());
    // RF Off makes the window emit one main-off and one sweep-off signal, and the list signal with
    // 0.
    EXPECT_EQ(spies.mainOff.count(), offsBefore + 1);
    EXPECT_EQ(spies.sweepOff.count(), offsBefore + 1);
    ASSERT_FALSE(spies.list.isEmpty());
    EXPECT_EQ(spies.list.last().at(0).toInt(), 0);
}

TEST_F(MainWindowTest, RefusedRfCommandLeavesTheButtons)
{
    const struct {
        bool rfOn;  // in the records at start
        const char* clicked;
    } cases[] = {{false, "rfOnButton"}, {true, "rfOffButton"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clicked);
        setShared(LDT_RF_OUT, c.rfOn ? 1 : 0);
        buildWindow();
        // Every ":OUTP" command is answered with error -200. The buttons must then keep the state
        // from the records, and the toast names the failure.
        m_host.onHeader(":OUTP", Reply::error(-200, "Execution error"));
        ScreenSignals spies(m_window.get());
        m_window->toast()->showMessage("before", 0);
        const size_t start = m_host.journal().size();
        button(c.clicked)->click();
        EXPECT_EQ(sentSince(m_host, start), std::vector<std::string>{c.rfOn ? ":OUTP OFF" : ":OUTP ON"});
        EXPECT_EQ(m_window->toast()->text(), "command send failure");
        EXPECT_EQ(button("rfOnButton")->styleSheet(), c.rfOn ? PRESSED_MOD_BTN_STYLE : UNPRESSED_MOD_BTN_STYLE);
        EXPECT_EQ(button("rfOffButton")->styleSheet(), c.rfOn ? UNPRESSED_MOD_BTN_STYLE : PRESSED_MOD_BTN_STYLE);
        EXPECT_EQ(button("modOnButton")->isEnabled(), c.rfOn);
        EXPECT_EQ(spies.mainOff.count(), 0);
        // The rules are cleared and the window torn down, so the next case builds a new window
        // over the changed records. The later TearDown from gtest then resets pointers that are
        // already null.
        m_host.clearRules();
        TearDown();
    }
}

TEST_F(MainWindowTest, UpdateFromConfigFollowsRfAndRunningModulations)
{
    buildWindow();
    setWorking(LDT_RF_OUT, 1);
    // Mask 1 with AM_STAT 1 means AM is enabled and running.
    setWorking(LDT_MODUL_CFG, 1);
    setWorking(LDT_AM_STAT, 1);
    m_window->update_from_config(STATE_RECALL);
    EXPECT_EQ(button("rfOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("modOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("modOffButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    EXPECT_TRUE(button("modOnButton")->isEnabled());
    EXPECT_EQ(label("modeLabel")->text(), "Mode: AM");

    // With RF off, the modulation pair shows off and is disabled, whatever the modulation fields
    // say.
    setWorking(LDT_RF_OUT, 0);
    m_window->update_from_config(STATE_RECALL);
    EXPECT_EQ(button("rfOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(button("modOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_FALSE(button("modOnButton")->isEnabled());
}

TEST_F(MainWindowTest, ModulationOnWithoutAValidMaskSwitchesNothing)
{
    buildWindow();
    ScreenSignals spies(m_window.get());
    const size_t start = m_host.journal().size();
    const struct {
        uint32_t mask;
        const char* toast;
    } cases[] = {
        {0x03, "combination of modulation not supported"},  // AM with FM
        {0x21 | 0x08, "combination of modulation not supported"},
        {0, "no mudulation enabled"},
    };
    for (const auto& c : cases) {
        setWorking(LDT_MODUL_CFG, c.mask);
        m_window->onModOnButton(true);
        EXPECT_EQ(m_window->toast()->text(), QString::fromLatin1(c.toast)) << c.mask;
    }
    // A refused mask emits none of the screen signals, sends nothing and leaves the on-button
    // unpressed.
    EXPECT_EQ(spies.mainOn.count() + spies.sweepOn.count() + spies.list.count(), 0);
    EXPECT_EQ(button("modOnButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    EXPECT_TRUE(sentSince(m_host, start).empty());
}

TEST_F(MainWindowTest, ModulationButtonsNameWhatDidNotSwitch)
{
    buildWindow();
    ScreenSignals spies(m_window.get());
    // The CW panel's boxes were filled before this mask, so nothing switches: FM and Pulse enabled.
    setWorking(LDT_MODUL_CFG, 0x22);
    // Pressing On emits main-on, sweep-on and list(1) once each. The toast then lists the enabled
    // bits whose status fields are still 0.
    m_window->onModOnButton(true);
    EXPECT_EQ(spies.mainOn.count(), 1);
    EXPECT_EQ(spies.sweepOn.count(), 1);
    ASSERT_EQ(spies.list.count(), 1);
    EXPECT_EQ(spies.list.first().at(0).toInt(), 1);
    EXPECT_EQ(m_window->toast()->text(), "Couldn't start Mode: FM, Pulse modulations");
    EXPECT_EQ(button("modOnButton")->styleSheet(), UNPRESSED_MOD_BTN_STYLE) << "nothing came on";

    // Once FM's status is 1, only Pulse is left to name.
    setWorking(LDT_FM_STAT, 1);
    m_window->onModOnButton(true);
    EXPECT_EQ(m_window->toast()->text(), "Couldn't start Mode: Pulse modulations");
    EXPECT_EQ(button("modOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE) << "FM came on";

    // FM stays on, Pulse is off: something is off, so the pair shows off.
    m_window->onModOffButton(true);
    EXPECT_EQ(m_window->toast()->text(), "Couldn't stop Mode: FM modulations");
    EXPECT_EQ(button("modOffButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);

    // Everything enabled stayed on: the pair is left as it was, the mode word goes back to CW.
    setWorking(LDT_MODUL_CFG, 0x02);
    // The mode is set to FM by hand. Because FM's status stays 1, pressing Off reports that FM did
    // not stop, and the word falls back to CW.
    m_window->onModOnButton(false);
    m_window->UpdateDeviceState(STATE_FM);
    m_window->onModOffButton(true);
    EXPECT_EQ(m_window->toast()->text(), "Couldn't stop Mode: FM modulations");
    EXPECT_EQ(button("modOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE);
    EXPECT_EQ(m_window->GetStatusBarMode(0), "Mode: CW");
}

TEST_F(MainWindowTest, ManualButtonLooksHeldAndTriggers)
{
    // The run-mode screen enables "Manual" only in trigger mode.
    setShared(LDT_INIT_RUN, 0);
    buildWindow();
    m_window->show();
    QPushButton* manual = button("manualButton");
    const size_t start = m_host.journal().size();
    // The button looks pressed while the mouse is down and returns to the unpressed style when it
    // is released. Release sends "*TRG " with a trailing space.
    QTest::mousePress(manual, Qt::LeftButton);
    EXPECT_EQ(manual->styleSheet(), PRESSED_MOD_BTN_STYLE);
    QTest::mouseRelease(manual, Qt::LeftButton);
    EXPECT_EQ(manual->styleSheet(), UNPRESSED_MOD_BTN_STYLE);
    // Waits up to 10 s for the trigger, looking only at messages after start.
    ASSERT_TRUE(m_host.waitForCommand("*TRG", std::chrono::seconds(10), start).has_value());
    EXPECT_EQ(sentSince(m_host, start), std::vector<std::string>{"*TRG "});
    m_window->SetManualBnEnable(false);
    EXPECT_FALSE(manual->isEnabled());
}

TEST_F(MainWindowTest, OneErrorBoxAtATime)
{
    buildWindow();
    QStringList inner;
    // singleShot(0) fires inside the first box's modal loop, so the second report finds a box
    // already open and is dropped.
    const QStringList shown = boxesDuring([&] {
        QTimer::singleShot(0, [&] { inner = boxesDuring([&] { m_window->reportError("second"); }); });
        m_window->reportError("first");
    });
    EXPECT_EQ(shown, QStringList{"first"});
    EXPECT_TRUE(inner.isEmpty()) << "the second report was dropped";
    // An empty message opens no box.
    EXPECT_EQ(boxesDuring([&] { m_window->reportError(""); }), QStringList{});
    EXPECT_EQ(boxesDuring([&] { m_window->reportError("third"); }), QStringList{"third"}) << "not queued, free again";
}

TEST_F(MainWindowTest, CloseRequestIsIgnored)
{
    buildWindow();
    m_window->show();
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
    // QWidget::close returns false when the close event is ignored.
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_window->isVisible());
}

}  // namespace
