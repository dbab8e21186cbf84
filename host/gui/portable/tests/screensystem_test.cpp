// The system screen in a main window over the fake host with two channel records: its labels,
// the refresh with the battery protection, the sub-view buttons, the factory preset, the
// package dispatch, and the setup list with the recall, store and erase flows over setup
// files in the temporary home; with screenshots.
#include "gui_fixture.h"

#include "gui_common/datafw.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vkeyboard.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/listcfg.h"
#include "gui_portable/screensystem.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "keypad_keys.h"
#include "mainwindow_style.h"
#include "qtlog/logmanager.h"
#include "screensystem_style.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;
using keypad_keys::keyLabelled;

using Sent = std::vector<std::string>;

// What a test does with the next modal: a message box is answered with `button`, a keypad
// gets `keys` typed and then `confirm` pressed.
struct Answer {
    // The message-box button that answering clicks; when the box has no such button but exactly
    // one button, answering clicks that one instead.
    QMessageBox::StandardButton button = QMessageBox::Ok;
    // Labels of keypad keys, clicked in this order before the confirming key.
    std::vector<const char*> keys;
    // Label of the key that closes the keypad; answering uses Esc when this is null.
    const char* confirm = nullptr;
    // When set, answering expects the keypad's input line to hold exactly this text just before
    // the confirming key is clicked.
    const char* entry = nullptr;  // the keypad's entry before it is confirmed
};
// Answers for message boxes only: keys are empty and confirm is null, so a keypad given one of
// these is closed with Esc.
const Answer kYes{QMessageBox::Yes, {}, nullptr, nullptr};
const Answer kNo{QMessageBox::No, {}, nullptr, nullptr};

// A keypad answer confirmed with ENTER. Its button is NoButton, so a message box given this answer
// gets a click only if it has a single button.
Answer typed(std::vector<const char*> keys, const char* entry)
{
    return {QMessageBox::NoButton, std::move(keys), "ENTER", entry};
}

// Fixture over two channel records, each set by SetUp to 25.0 degrees and a battery of 80, with a
// log file that logCount reads back.
class SystemScreenTest : public WindowTest {
protected:
    SystemScreenTest() : WindowTest(2) {}

    void SetUp() override
    {
        WindowTest::SetUp();
        // The log goes to the "log" folder under the temporary root as "front_panel", the file
        // logCount reads as "log/front_panel.log".
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
        for (uint32_t channel : {1u, 2u}) {
            ASSERT_TRUE(m_records->setNumber(channel, LDT_TEMP, 25.0));
            // 80 keeps the battery out of the protection range, so building the window does not
            // start protection.
            ASSERT_TRUE(m_records->setNumber(channel, LDT_BATT, 80));
        }
    }

    // Finds the system screen among the layout's screens by dynamic_cast. If none matches, it
    // records a non-fatal failure and returns null.
    systemScreen* screen() const
    {
        for (const auto& each : m_window->layout()->screens())
            if (auto* found = dynamic_cast<systemScreen*>(each.get())) return found;
        ADD_FAILURE() << "no system screen";
        return nullptr;
    }
    // The setup list, found by its object name.
    cfgList* setups() const { return widget<cfgList>("cfgList"); }
    QString labelText(const char* name) const { return label(name)->text(); }
    bool visible(const char* name) const { return widget<QWidget>(name)->isVisible(); }

    // Every modal that opens while `call` runs, answered in turn from `answers` (No, or Esc on a
    // keypad, once they run out); the texts seen, "keypad: <title>" for a keypad.
    QStringList answering(std::vector<Answer> answers, const std::function<void()>& call) const
    {
        // Texts of the modals answered, in the order they opened.
        QStringList seen;
        size_t next = 0;
        // The last modal answered. The timer keeps firing while that modal is open, so this check
        // stops it from being answered twice. A QPointer becomes null when its widget is deleted,
        // so a later modal at the same address is still answered.
        QPointer<QWidget> handled;
        // The call blocks inside a modal's exec(), whose nested event loop keeps this timer
        // running; that is how answers reach dialogs opened inside `call`.
        QTimer watcher;
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == handled) return;
            handled = modal;
            const Answer answer = next < answers.size() ? answers[next] : Answer{QMessageBox::No, {}, "Esc", nullptr};
            // The count moves on for every modal, message box or keypad, so the n-th modal gets
            // answers[n].
            ++next;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // The recorded text is "text | informative text" when there is informative text,
                // as in the update questions of PackagesAreDispatchedByKind.
                seen << box->text() + (box->informativeText().isEmpty() ? QString() : " | " + box->informativeText());
                QAbstractButton* button = box->button(answer.button);
                // Boxes with one button, such as "Unknown package type", are closed with that
                // button whatever the answer names.
                if (!button && box->buttons().size() == 1) button = box->buttons().front();
                if (button) button->click();
            } else if (auto* keypad = qobject_cast<VirtKeyboard*>(modal)) {
                seen << "keypad: " + keypad->windowTitle();
                for (const char* key : answer.keys) keyLabelled(*keypad, QString::fromLatin1(key))->click();
                // For example, keys "+/-" then "4" must leave "-4" in the entry.
                if (answer.entry) EXPECT_EQ(keypad->inputEdit->text(), answer.entry);
                VKButton* done = keyLabelled(*keypad, QString::fromLatin1(answer.confirm ? answer.confirm : "Esc"));
                if (done) done->click();
            }
        });
        // Polls every 5 ms. The timer starts before `call`, so it also catches modals opened
        // synchronously within it.
        watcher.start(5);
        call();
        return seen;
    }

    // A click in the middle of a cell of the setup list.
    void clickCell(int row, int column) const
    {
        // An ASSERT failure here returns from this helper only; the test goes on.
        QTableWidgetItem* item = setups()->item(row, column);
        ASSERT_NE(item, nullptr) << row << "," << column;
        // The click goes to the viewport at the centre of the cell's visual rectangle, as a user's
        // tap would.
        QTest::mouseClick(setups()->viewport(), Qt::LeftButton, {}, setups()->visualItemRect(item).center());
    }
    std::vector<QString> row(int index) const
    {
        // One text per column, with an empty string where a cell has no item, so rows compare
        // whole against the expected vectors.
        std::vector<QString> texts;
        for (int column = 0; column < setups()->columnCount(); ++column) {
            const QTableWidgetItem* item = setups()->item(index, column);
            texts.push_back(item ? item->text() : QString());
        }
        return texts;
    }
    // Writes "{}" into the preset folder under the temporary root; the list tests check only the
    // names of these files.
    void setupFile(const std::string& name) { ASSERT_TRUE(m_root.writeFile(kPresets + name, "{}")); }

    int logCount(const std::string& text) const
    {
        // Reads the whole log on each call, so tests take a count before and subtract it.
        const std::string log = m_root.readFile("log/front_panel.log");
        int count = 0;
        // Each search restarts one character after the last match, so overlapping matches are
        // counted as well.
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    QString cwFrequency() const { return widget<QLineEdit>("cwFrequency")->text(); }

    // Relative to the temporary root; files here are listed with storage "usb/SD".
    const std::string kPresets = "home/kavri/orvak/preset/1/";
    // Initialised in SetUp, before any window is built.
    Logger::LogManager m_log;
};

TEST_F(SystemScreenTest, LabelsShowTheWorkingCopy)
{
    // Each FPGA text is paired with the version label it gives. The label joins firmware, FPGA and
    // hardware with '-': " 2.1" and "D " show trimmed, the FPGA part shows "7.3" from all three
    // forms, and an empty FPGA text leaves "2.1--D".
    const struct {
        const char* fpga;
        const char* versions;
    } cases[] = {
        {"fpga 7.3 r2", "2.1-7.3-D"},
        {" 7.3", "2.1-7.3-D"},
        {"7.3", "2.1-7.3-D"},
        {"", "2.1--D"},
    };
    // The model keeps its leading space on screen, while serial, options and calibration date are
    // shown trimmed.
    setSharedText(LDT_INF_MODEL, " ZRX6535P");
    setSharedText(LDT_INF_SERIAL, " 230001 ");
    setSharedText(LDT_OPT, " 20G,MOD,BAT ");
    setSharedText(LDT_FIRM, " 2.1");
    setSharedText(LDT_HARD, "D ");
    setSharedText(LDT_CALIB_DATE, " 01.02.2026 ");
    for (const auto& c : cases) {
        setSharedText(LDT_FPGA, c.fpga);
        // A new window for each case, reset at the end of the loop, so each FPGA text is read when
        // the screen is built.
        buildWindow();
        EXPECT_EQ(labelText("modelValue"), " ZRX6535P");
        EXPECT_EQ(labelText("serialValue"), "230001");
        EXPECT_EQ(labelText("temperatureValue"), "25.0\u2103");
        EXPECT_EQ(labelText("optionsValue"), "20G,MOD,BAT");
        EXPECT_EQ(labelText("versionValue"), c.versions) << c.fpga;
        EXPECT_EQ(labelText("calibrationValue"), "01.02.2026");
        m_window.reset();
    }

    // Opens on another tab first, so the title check below proves that the System tab sets its own
    // title.
    showWindow("CW && Modulation");
    const QString cwTitle = label("titleLabel")->text();
    for (IntfButton* tab : m_window->tabBar()->buttons())
        if (tab->text() == QLatin1String("System")) tab->click();
    // Its own title, not the screen's before it.
    EXPECT_EQ(label("titleLabel")->text(), "   System - Instrument information, setups, LAN and updates");
    EXPECT_NE(label("titleLabel")->text(), cwTitle);
    // The refresh repeats every 5000 ms instead of firing once.
    EXPECT_EQ(screen()->refreshTimer()->interval(), 5000);
    EXPECT_FALSE(screen()->refreshTimer()->isSingleShot());
    EXPECT_EQ(widget<QGroupBox>("systemScreen")->title(), "System Information");
    // Fixed pixel geometries of the three groups on the system screen.
    EXPECT_EQ(widget<QGroupBox>("systemScreen")->geometry(), QRect(20, 135, 1090, 180));
    EXPECT_EQ(widget<QGroupBox>("instrumentStateGroup")->geometry(), QRect(20, 330, 1090, 130));
    EXPECT_EQ(widget<QGroupBox>("subViewArea")->geometry(), QRect(20, 475, 1060, 265));
    EXPECT_TRUE(visible("systemScreen"));
    EXPECT_TRUE(visible("temperatureValue"));
    // The sub-view area stays hidden until a mode button is pressed.
    EXPECT_FALSE(visible("subViewArea"));
    const char* buttons[] = {"storeButton", "recallButton", "presetButton", "eraseButton", "lanButton", "updButton"};
    const char* texts[] = {"Store", "Recall", "Preset", "Erase", "LAN settings", "Update SW"};
    for (size_t i = 0; i < std::size(buttons); ++i) {
        EXPECT_EQ(button(buttons[i])->text(), texts[i]);
        EXPECT_EQ(button(buttons[i])->size(), QSize(170, 37));
        // Store is the only button drawn pressed at start (i == 0).
        EXPECT_EQ(button(buttons[i])->styleSheet(), i == 0 ? PRESSED_SYS_BTN_STYLE : UNPRESSED_SYS_BTN_STYLE);
    }
    // Leaving for the CW state hides the system screen.
    m_window->change_state(STATE_CW_MOD, STATE_NONE);
    EXPECT_FALSE(visible("systemScreen"));

    // The switcher's start-up fill reads the labels again.
    std::strcpy(m_window->workingCopy()->SYSTEM.Serial, "777");
    m_window->layout()->postInit(STATE_SYSTEM);
    EXPECT_EQ(labelText("serialValue"), "777");
    EXPECT_TRUE(visible("systemScreen"));
}

TEST_F(SystemScreenTest, RefreshShowsTemperaturesUpTo100)
{
    buildWindow();
    // Commands are checked with sent() from this mark on.
    markNow();
    const struct {
        double shared;
        const char* shown;
    } steps[] = {
        {100.0, "100 \u00b0C "},  {100.1, "100 \u00b0C "},   {std::numeric_limits<double>::quiet_NaN(), "100 \u00b0C "},
        {37.46, "37.5 \u00b0C "}, {-5.25, "-5.25 \u00b0C "}, {1e9, "-5.25 \u00b0C "},
    };
    for (const auto& step : steps) {
        setShared(LDT_TEMP, step.shared);
        screen()->updateValues();
        EXPECT_EQ(labelText("temperatureValue"), step.shown) << step.shared;
    }
    // The refresh itself sends nothing to the host.
    EXPECT_TRUE(sent().empty());
}

TEST_F(SystemScreenTest, BatteryProtectionOverTicks)
{
    const QString empty = QStringLiteral("Battery is Empty: module is OFF!");
    // Each case runs its battery values as refresh ticks. Only 0 starts protection, and every
    // empty tick logs ON again (two logs for {0, 0}). A later 5 keeps it, while 6 or 80 ends it
    // with one OFF log and the recall ":SYST:SET:REC 0". The case named "no battery" feeds 65535
    // and sees nothing.
    const struct {
        const char* name;
        std::vector<int> batteries;
        bool rfOn;  // in the record
        // After the last tick:
        bool toastShown;
        int onLogs;
        int offLogs;
        bool rfShownOff;
        Sent commands;
        bool protection;
    } cases[] = {
        {"empty twice, RF on", {0, 0}, true, true, 2, 0, true, {}, true},
        {"empty twice, RF off", {0, 0}, false, true, 2, 0, true, {}, true},
        {"empty then 5", {0, 5}, true, true, 1, 0, true, {}, true},
        // The refresh shows the record's RF state again.
        {"empty then 6", {0, 6}, true, false, 1, 1, false, {":SYST:SET:REC 0"}, false},
        {"empty then 80", {0, 80}, false, false, 1, 1, true, {":SYST:SET:REC 0"}, false},
        {"5 alone", {5}, true, false, 0, 0, false, {}, false},
        {"no battery", {65535}, true, false, 0, 0, false, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // RF and battery are set before the window is shown, so it starts unprotected with the RF
        // buttons matching the record.
        setShared(LDT_RF_OUT, c.rfOn ? 1 : 0);
        setShared(LDT_BATT, 80);
        showWindow("System");
        ASSERT_FALSE(screen()->batteryProtection());
        // The RF-on button is drawn pressed exactly when the record's RF is on.
        ASSERT_EQ(button("rfOnButton")->styleSheet() == PRESSED_MOD_BTN_STYLE, c.rfOn);
        markNow();
        const int onBefore = logCount("Battery protection ON");
        const int offBefore = logCount("Battery protection OFF");
        for (int battery : c.batteries) {
            // The toast is cleared before each tick, so the check below covers the last tick only;
            // {0, 5} still shows it, since protection shows the toast again on a later tick.
            clearToast();
            setShared(LDT_BATT, battery);
            screen()->updateValues();
        }
        // The toast counts only when it both holds the empty-battery text and is visible.
        EXPECT_EQ(m_window->toast()->text() == empty && m_window->toast()->isVisible(), c.toastShown);
        EXPECT_EQ(logCount("Battery protection ON") - onBefore, c.onLogs);
        EXPECT_EQ(logCount("Battery protection OFF") - offBefore, c.offLogs);
        // While protected, RF OFF is drawn pressed even with RF on in the record; once protection
        // ends, the record's state shows again, as in "empty then 6" (on) and "empty then 80"
        // (off).
        EXPECT_EQ(button("rfOffButton")->styleSheet() == PRESSED_MOD_BTN_STYLE, c.rfShownOff);
        EXPECT_EQ(sent(), c.commands);
        EXPECT_EQ(screen()->batteryProtection(), c.protection);
        // The percent label shows the last value fed, even 65535 as "65535%".
        EXPECT_EQ(labelText("percentLabel"), QString::number(c.batteries.back()) + "%");
        // Dropping the window makes the next case start on a new, unprotected screen.
        m_window.reset();
    }
}

TEST_F(SystemScreenTest, RecoveryAppliesTheFactorySetupToEveryChannel)
{
    setShared(LDT_FREQ, 2e9);
    // Channel 2's record holds its own frequency, which the recovery must copy into the second
    // config.
    ASSERT_TRUE(m_records->setNumber(2, LDT_FREQ, 3e9));
    showWindow();
    EXPECT_EQ(cwFrequency(), "2.000000000000");
    // The user's settings, on the second channel.
    m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency = 4e9;
    m_handler->channelConfigs[1].ANALOGOUTPUT.Frequency = 5e9;
    m_handler->currentChannel = 1;
    // Both channels empty: the next refresh starts protection.
    for (uint32_t channel : {1u, 2u}) ASSERT_TRUE(m_records->setNumber(channel, LDT_BATT, 0));
    screen()->updateValues();
    ASSERT_TRUE(screen()->batteryProtection());

    // The host's factory setup, then a charged battery.
    setShared(LDT_FREQ, 1.5e9);
    for (uint32_t channel : {1u, 2u}) ASSERT_TRUE(m_records->setNumber(channel, LDT_BATT, 60));
    markNow();
    screen()->updateValues();
    // Ending protection sends one recall, then copies each channel's record into the handler: 4e9
    // becomes 1.5e9, 5e9 becomes channel 2's 3e9, and the current channel goes back to index 0.
    EXPECT_EQ(sent(), Sent{":SYST:SET:REC 0"});
    EXPECT_FALSE(m_window->toast()->isVisible());
    EXPECT_EQ(m_handler->currentChannel, 0u);
    EXPECT_EQ(m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency, 1.5e9);
    EXPECT_EQ(m_handler->channelConfigs[1].ANALOGOUTPUT.Frequency, 3e9);
    // The CW field follows channel 0's new config, 1.5e9 shown as "1.500000000000".
    EXPECT_EQ(cwFrequency(), "1.500000000000");
}

// A model without the battery option (the bench models) has no battery protection, whatever
// its record's battery field holds, and shows no charge.
TEST_F(SystemScreenTest, WithoutTheBatteryOptionThereIsNoProtection)
{
    // Options without "BAT".
    setSharedText(LDT_OPT, "20G,MOD");
    setShared(LDT_RF_OUT, 1);
    showWindow();
    markNow();
    // Two empty ticks and a full one: none starts protection, shows the toast or shows the percent
    // label.
    for (int battery : {0, 0, 80}) {
        setShared(LDT_BATT, battery);
        screen()->updateValues();
        EXPECT_FALSE(screen()->batteryProtection());
        EXPECT_FALSE(m_window->toast()->isVisible());
        EXPECT_EQ(button("rfOnButton")->styleSheet(), PRESSED_MOD_BTN_STYLE) << "RF OUT is never shown off while on";
        EXPECT_FALSE(label("percentLabel")->isVisible());
    }
    EXPECT_EQ(logCount("Battery protection ON"), 0);
    EXPECT_TRUE(sent().empty());

    // An option text that loses "BAT" while protected ends the protection, without a recall.
    setSharedText(LDT_OPT, "20G,MOD,BAT");
    // With "BAT" back and an empty battery, protection starts as usual.
    setShared(LDT_BATT, 0);
    screen()->updateValues();
    ASSERT_TRUE(screen()->batteryProtection());
    setSharedText(LDT_OPT, "20G,MOD");
    screen()->updateValues();
    EXPECT_FALSE(screen()->batteryProtection());
    EXPECT_FALSE(m_window->toast()->isVisible());
    // One OFF log, yet nothing is sent, unlike a recovery through the battery value, which sends
    // ":SYST:SET:REC 0".
    EXPECT_EQ(logCount("Battery protection OFF"), 1);
    EXPECT_TRUE(sent().empty());
}

TEST_F(SystemScreenTest, EachModeButtonShowsItsSubView)
{
    // Store, recall and erase share the setup list, set to modes "save", "load" and "delete"; LAN
    // and update each show their own view, with no list mode to check.
    const struct {
        const char* button;
        STATE state;
        const char* shown;  // the sub-view widget
        const char* listMode;
    } cases[] = {
        {"eraseButton", STATE_ERASE, "cfgList", "delete"}, {"lanButton", STATE_LAN, "lanDhcp", nullptr},
        {"updButton", STATE_FW_UPDATE, "fwList", nullptr}, {"recallButton", STATE_RECALL, "cfgList", "load"},
        {"storeButton", STATE_STORE, "cfgList", "save"},
    };
    const char* subViews[] = {"cfgList", "lanDhcp", "fwList"};
    const char* buttons[] = {"storeButton", "recallButton", "presetButton", "eraseButton", "lanButton", "updButton"};
    showWindow("System");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Switching sub-views opens no message box.
        EXPECT_TRUE(boxesDuring([&] { button(c.button)->click(); }).isEmpty());
        EXPECT_EQ(screen()->currentState(), c.state);
        // Only the screen's own state changes; the window stays in STATE_SYSTEM.
        EXPECT_EQ(m_window->getState(), STATE_SYSTEM);
        EXPECT_TRUE(visible("subViewArea"));
        EXPECT_TRUE(visible("systemScreen"));
        // Exactly one sub-view is visible: the one the case names.
        for (const char* view : subViews) EXPECT_EQ(visible(view), std::string(view) == c.shown) << view;
        for (const char* name : buttons)
            EXPECT_EQ(button(name)->styleSheet(),
                      std::string(name) == c.button ? PRESSED_SYS_BTN_STYLE : UNPRESSED_SYS_BTN_STYLE)
                << name;
        if (c.listMode) EXPECT_EQ(setups()->listMode(), c.listMode);
        // A 1280x800 screenshot per button, saved under the button's name.
        expectScreenshot(saveScreenshot(m_window.get(), QString::fromLatin1(c.button)), QSize(1280, 800));
    }

    // Back through the tab: the upper groups only, the last button still pressed.
    m_window->change_state(STATE_ABOUT, STATE_NONE);
    EXPECT_FALSE(visible("subViewArea"));
    m_window->change_state(STATE_SYSTEM, STATE_NONE);
    EXPECT_TRUE(visible("instrumentStateGroup"));
    EXPECT_FALSE(visible("subViewArea"));
    EXPECT_FALSE(visible("cfgList"));
    EXPECT_EQ(button("storeButton")->styleSheet(), PRESSED_SYS_BTN_STYLE);
}

TEST_F(SystemScreenTest, PresetAsksAndRecallsTheFactorySetup)
{
    showWindow("System");
    button("lanButton")->click();
    // A config value that a declined preset must leave alone.
    m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency = 4e9;
    markNow();
    // Declining sends nothing and keeps the 4e9 in the config.
    EXPECT_EQ(answering({kNo}, [&] { button("presetButton")->click(); }),
              QStringList{"<center>Reset system settings to factory defaults?</center>"});
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency, 4e9);

    answering({kYes}, [&] { button("presetButton")->click(); });
    // Accepting sends the factory recall and reloads channel 0's config from channel 1's record.
    EXPECT_EQ(sent(), Sent{":SYST:SET:REC 0"});
    EXPECT_EQ(m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency, m_records->number(1, LDT_FREQ));
    // Preset is not left pressed; the LAN button pressed before it stays pressed.
    EXPECT_EQ(button("presetButton")->styleSheet(), UNPRESSED_SYS_BTN_STYLE);
    EXPECT_EQ(button("lanButton")->styleSheet(), PRESSED_SYS_BTN_STYLE);
}

TEST_F(SystemScreenTest, PackagesAreDispatchedByKind)
{
    // The manifest name picks the kind: "FW and FPGA" asks about Firmware, "FPGA" warns of a power
    // cycle, "ZRX" names the module. The lowercase "fw fpga zrx" gives "Unknown package type" and
    // moves the window to STATE_SYSTEM. Declined known kinds leave STATE_ABOUT.
    const struct {
        const char* name;
        Answer answer;
        QStringList boxes;
        STATE after;
    } cases[] = {
        {"FW and FPGA",
         kNo,
         {"<center>Continue to update Firmware to version 4.5?</center> | <center>The device will reboot when "
          "done.</center>"},
         STATE_ABOUT},
        {"FPGA",
         kNo,
         {"<center>Continue to update FPGA to version 4.5?</center> | <center>Device power off/on will be required "
          "when done.</center>"},
         STATE_ABOUT},
        {"ZRX",
         kNo,
         {"<center>Continue to update ZRX module to version 4.5?</center> | <center>The device will reboot when "
          "done.</center>"},
         STATE_ABOUT},
        {"fw fpga zrx", kNo, {"Unknown package type"}, STATE_SYSTEM},
    };
    showWindow("System");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MANIFEST_DATA manifest;
        manifest.name = QString::fromLatin1(c.name);
        manifest.version = QStringLiteral("4.5");
        // STATE_ABOUT is set before every call, so a state change can only come from the dispatch.
        m_window->change_state(STATE_ABOUT, STATE_NONE);
        EXPECT_EQ(answering({c.answer}, [&] { screen()->onMsgLoadFWList(&manifest); }), c.boxes);
        EXPECT_EQ(m_window->getState(), c.after);
    }
    m_window->change_state(STATE_ABOUT, STATE_NONE);
    // A null manifest shows "Upgrade failed to start" and leaves the state alone.
    EXPECT_EQ(answering({}, [&] { screen()->onMsgLoadFWList(nullptr); }), QStringList{"Upgrade failed to start"});
    EXPECT_EQ(m_window->getState(), STATE_ABOUT);
}

TEST_F(SystemScreenTest, ChosenPackageRunsItsFlowAfterYes)
{
    // The module package the Manifest names is missing: the flow reports it and ends.
    ASSERT_TRUE(m_root.writeFile("media/kavri/usb/Manifest",
                                 R"({"name":"ZRX","version":"1.2","package":"zrx_module_1.2.tar.gz"})"));
    showWindow("System");
    button("updButton")->click();
    auto* packages = widget<QTableWidget>("fwList");
    // The update list shows one row, built from this Manifest.
    ASSERT_EQ(packages->rowCount(), 1);
    // Clicking in column 3 starts the flow for the row.
    QTableWidgetItem* item = packages->item(0, 3);
    ASSERT_NE(item, nullptr);
    // Set before the click, so returning to STATE_SYSTEM shows that the flow ran to its end.
    m_window->setState(STATE_ABOUT);
    markNow();
    const QStringList boxes = answering({kYes}, [&] {
        QTest::mouseClick(packages->viewport(), Qt::LeftButton, {}, packages->visualItemRect(item).center());
    });
    // At least the question and a report of the missing package.
    ASSERT_GE(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].contains("Continue to update ZRX module to version 1.2?")) << boxes[0].toStdString();
    EXPECT_EQ(m_window->getState(), STATE_SYSTEM);
    // No software-update command reaches the host for a package that is not there.
    for (const std::string& message : sent()) EXPECT_EQ(message.find(":GUI:UPD:SOFT"), std::string::npos);

    // The other kinds' flows, each refusing a package that is not there.
    const struct {
        const char* name;
        const char* question;
    } kinds[] = {
        {"FW", "Continue to update Firmware to version 2.0?"},
        {"FPGA", "Continue to update FPGA to version 2.0?"},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        MANIFEST_DATA manifest;
        manifest.name = QString::fromLatin1(kind.name);
        manifest.version = QStringLiteral("2.0");
        m_window->setState(STATE_ABOUT);
        // Called directly with Yes, as a click on a listed package would lead to.
        const QStringList shown = answering({kYes}, [&] { screen()->onMsgLoadFWList(&manifest); });
        ASSERT_GE(shown.size(), 2);
        EXPECT_TRUE(shown[0].contains(kind.question)) << shown[0].toStdString();
        EXPECT_EQ(m_window->getState(), STATE_SYSTEM);
    }
    // No command at all reached the host in this test.
    EXPECT_TRUE(sent().empty());
}

TEST_F(SystemScreenTest, SetupListInItsThreeModes)
{
    // Two setup files differing in case, a text file and a folder named like a setup. Only the two
    // files are listed, in name order regardless of case: Preset-1.JSON before preset-2.json.
    setupFile("preset-2.json");
    setupFile("Preset-1.JSON");
    setupFile("notes.txt");
    ASSERT_TRUE(m_root.makeFolder(kPresets + "folder.json"));
    showWindow("System");
    const struct {
        const char* button;
        const char* title;
        std::vector<std::vector<QString>> rows;
    } cases[] = {
        {"recallButton", "PRESET TO LOAD", {{"1", "usb/SD", "Preset-1.JSON"}, {"2", "usb/SD", "preset-2.json"}}},
        {"eraseButton",
         "SELECT PRESET TO DELETE",
         {{"1", "usb/SD", "Preset-1.JSON"}, {"2", "usb/SD", "preset-2.json"}}},
        {"storeButton",
         "NEW OR EXISTING PRESET",
         {{"+", "system", "Click here to enter file name"},
          {"+", "usb/SD", "Preset-1.JSON"},
          {"+", "usb/SD", "preset-2.json"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        button(c.button)->click();
        ASSERT_EQ(setups()->rowCount(), static_cast<int>(c.rows.size()));
        for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(row(static_cast<int>(i)), c.rows[i]);
        EXPECT_EQ(setups()->horizontalHeaderItem(0)->text(), "#");
        EXPECT_EQ(setups()->horizontalHeaderItem(1)->text(), "STORAGE");
        EXPECT_EQ(setups()->horizontalHeaderItem(2)->text(), c.title);
    }
    // The header items hold the column titles, yet both headers stay hidden.
    EXPECT_TRUE(setups()->horizontalHeader()->isHidden());
    EXPECT_TRUE(setups()->verticalHeader()->isHidden());
    EXPECT_EQ(setups()->columnWidth(0), 50);
    EXPECT_EQ(setups()->columnWidth(1), 100);
    EXPECT_EQ(setups()->rowHeight(0), 66);
    EXPECT_EQ(setups()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(setups()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(setups()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // Without the folder: nothing to load, only the new entry to store.
    ASSERT_TRUE(removeTree(m_root.file(kPresets)));
    button("recallButton")->click();
    EXPECT_EQ(setups()->rowCount(), 0);
    button("storeButton")->click();
    EXPECT_EQ(setups()->rowCount(), 1);

    // Names of the form "preset-" + ".json" reduce to their middle part ("3"). Otherwise one
    // trailing ".json" is dropped, so "my.json.json" becomes "my". Both matches are
    // case-sensitive, so "Preset-1.JSON" stays whole.
    EXPECT_EQ(cfgList::setupName("my.json.json"), "my");
    EXPECT_EQ(cfgList::setupName("preset-3.json"), "3");
    EXPECT_EQ(cfgList::setupName("Preset-1.JSON"), "Preset-1.JSON");
}

TEST_F(SystemScreenTest, RecallConfirmsSendsAndRefreshes)
{
    setupFile("Preset-1.JSON");
    setupFile("preset-3.json");
    // A name containing ';', which the recall case below refuses without sending anything.
    setupFile("x;*RST.json");
    setupFile("my.json.json");
    // The host rejects this recall with an error, which shows the "command send failure" toast.
    m_host.onPrefix(":SYST:SET:REC Preset-1.JSON", Reply::error(-224, "Illegal parameter value"));
    showWindow("System");
    button("recallButton")->click();
    // The rows, in name order: my.json.json, Preset-1.JSON, preset-3.json, x;*RST.json.
    ASSERT_EQ(setups()->rowCount(), 4);
    const struct {
        int row;
        int column;
        Answer answer;
        const char* question;
        Sent commands;
        bool failure;
        bool refreshed;
    } cases[] = {
        {1, 0, kYes, "Recall configuration Preset-1.JSON?", {":SYST:SET:REC Preset-1.JSON"}, true, false},
        {2, 2, kYes, "Recall configuration 3?", {":SYST:SET:REC 3"}, false, true},
        {3, 1, kYes, "Recall configuration x;*RST?", {}, true, false},
        {0, 2, kNo, "Recall configuration my?", {}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        // Record 1e9, shown config 7e9, then an unshown 2e9, so the CW field afterwards tells the
        // outcome: 7 means no refresh, 2 a refresh without revert, 1 a refresh after the recall
        // reverted the working copy.
        setShared(LDT_FREQ, 1e9);
        m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency = 7e9;
        m_window->update_from_config(STATE_NONE);
        ASSERT_EQ(cwFrequency(), "7.000000000000");
        m_handler->channelConfigs[0].ANALOGOUTPUT.Frequency = 2e9;  // not shown yet
        clearToast();
        markNow();
        EXPECT_EQ(answering({c.answer}, [&] { clickCell(c.row, c.column); }),
                  QStringList{"<center>" + QString::fromLatin1(c.question) + "</center>"});
        EXPECT_EQ(sent(), c.commands);
        EXPECT_EQ(toast() == "command send failure", c.failure);
        // Shown again from the working copy, which a recall reverted to the host's record.
        const bool reverted = !c.commands.empty() && !c.failure;
        EXPECT_EQ(cwFrequency(), !c.refreshed ? "7.000000000000" : reverted ? "1.000000000000" : "2.000000000000");
    }
}

TEST_F(SystemScreenTest, StoreAsksForTheOutputAndSendsTheRestoreModeFirst)
{
    setupFile("preset-3.json");
    showWindow("System");
    button("storeButton")->click();
    // Row 0 is the new-name entry and opens the keypad: "-4" is stored as 4. With RF on, a
    // disable-output question comes next, and Yes sends MANUAL while No sends AUTO before the
    // store. An existing file with RF off asks one question and stores its number, 3. A bare sign
    // or an empty entry ends after the keypad with nothing sent.
    const struct {
        const char* name;
        bool rfOn;
        int row;
        int column;
        std::vector<Answer> answers;
        QStringList asked;
        Sent commands;
    } cases[] = {
        {"typed with RF on, output disabled",
         true,
         0,
         2,
         {typed({"+/-", "4"}, "-4"), kYes, kYes},
         {"keypad: ",
          "<center>Disable output in saved configuration?</center> | <center>Prevent active modulations "
          "auto-start...</center>",
          "<center>Store configuration as 4?</center>"},
         {":OUTPut:RESTore:MODE MANUAL", ":SYST:SET:STOR 4"}},
        {"typed with RF on, output kept",
         true,
         0,
         1,
         {typed({"5"}, "5"), kNo, kYes},
         {"keypad: ",
          "<center>Disable output in saved configuration?</center> | <center>Prevent active modulations "
          "auto-start...</center>",
          "<center>Store configuration as 5?</center>"},
         {":OUTPut:RESTore:MODE AUTO", ":SYST:SET:STOR 5"}},
        {"existing file with RF off",
         false,
         1,
         0,
         {kYes},
         {"<center>Store configuration as preset-3.json?</center>"},
         {":OUTPut:RESTore:MODE AUTO", ":SYST:SET:STOR 3"}},
        {"declined", false, 1, 2, {kNo}, {"<center>Store configuration as preset-3.json?</center>"}, {}},
        {"sign alone", true, 0, 0, {typed({"+/-"}, "-")}, {"keypad: "}, {}},
        {"nothing typed", true, 0, 0, {typed({}, "")}, {"keypad: "}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Switched by another client: the question follows the host's record.
        setShared(LDT_RF_OUT, c.rfOn ? 1 : 0);
        clearToast();
        markNow();
        QStringList asked = answering(c.answers, [&] { clickCell(c.row, c.column); });
        // The keypad's title is not checked, so it is cut down to the prefix.
        for (QString& text : asked)
            if (text.startsWith("keypad: ")) text = "keypad: ";
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(sent(), c.commands);
        // The text left by clearToast is still there, so these stores show no toast.
        EXPECT_EQ(toast(), "before");
    }
}

TEST_F(SystemScreenTest, RefusedStoreAndEraseShowTheFailure)
{
    setupFile("preset-2.json");
    setupFile("preset-9.json");
    // The host refuses store and erase of 9, so only those cases expect the failure toast.
    m_host.onPrefix(":SYST:SET:STOR 9", Reply::error(-222, "Data out of range"));
    m_host.onPrefix(":SYST:SET:CLE 9", Reply::error(-222, "Data out of range"));
    showWindow("System");
    const struct {
        const char* button;
        int row;
        const char* question;
        Sent commands;
        bool failure;
    } cases[] = {
        {"eraseButton", 0, "Delete configuration 2?", {":SYST:SET:CLE 2"}, false},
        {"eraseButton", 1, "Delete configuration 9?", {":SYST:SET:CLE 9"}, true},
        {"storeButton",
         2,
         "Store configuration as preset-9.json?",
         {":OUTPut:RESTore:MODE AUTO", ":SYST:SET:STOR 9"},
         true},
    };
    // RF is off in the working copy, and the store case expects its own question alone.
    setWorking(LDT_RF_OUT, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        button(c.button)->click();
        clearToast();
        markNow();
        // Every case clicks column 1, the storage column; any cell of the row starts the flow.
        EXPECT_EQ(answering({kYes}, [&] { clickCell(c.row, 1); }),
                  QStringList{"<center>" + QString::fromLatin1(c.question) + "</center>"});
        EXPECT_EQ(sent(), c.commands);
        EXPECT_EQ(toast() == "command send failure", c.failure);
    }
    // Not rebuilt after an erase: the file the host would have deleted is still listed.
    button("eraseButton")->click();
    markNow();
    answering({kNo}, [&] { clickCell(0, 2); });
    EXPECT_TRUE(sent().empty());
    // Both files are still listed after the earlier erases.
    EXPECT_EQ(setups()->rowCount(), 2);
}

}  // namespace
