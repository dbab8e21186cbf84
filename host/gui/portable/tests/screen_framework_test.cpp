// The screen switcher, the tab bar with its battery marks, the tab buttons and the about
// screen, inside a main window over the fake host.
#include "gui_fixture.h"

#include "buttonintf_style.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QMovie>
#include <QPixmap>

#include <cstring>
#include <map>
#include <set>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

using ScreenFrameworkTest = WindowTest;

// The widget each screen shows, by screen.
const std::map<std::string, const char*> kScreenWidgets = {
    {"rfmodScreen", "rfmodScreen"},     {"sweepScreen", "sweepScreen"},     {"listScreen", "listScreen"},
    {"patternScreen", "patternScreen"}, {"runmodeScreen", "runmodeScreen"}, {"systemScreen", "systemScreen"},
    {"aboutScreen", "aboutPicture"},
};

TEST_F(ScreenFrameworkTest, SwitcherShowsOnlyTheScreensOfTheState)
{
    // The window is built and shown first because isVisible is true only when a widget and all its
    // parents are shown, so every check below would fail on a hidden window.
    buildWindow();
    m_window->show();
    // The layout holds seven screens, one for each entry of kScreenWidgets, so the inner loop
    // looks at every screen the switcher can show or hide.
    ASSERT_EQ(m_window->layout()->screens().size(), 7u);
    const struct {
        STATE state;
        std::set<std::string> visible;
    } cases[] = {
        {STATE_CW_MOD, {"rfmodScreen"}},
        {STATE_FRSW, {"sweepScreen"}},
        {STATE_PRSW, {"sweepScreen"}},
        {STATE_LIST_FILES, {"listScreen"}},
        {STATE_PATTERN_TABLE, {"patternScreen"}},
        {STATE_RUN_MODE, {"runmodeScreen"}},
        {STATE_SYSTEM, {"systemScreen"}},
        {STATE_ABOUT, {"aboutScreen"}},
        {STATE_FW_UPDATE, {}},
        {STATE_AM, {}},
        {STATE_NONE, {}},
    };
    for (const auto& c : cases) {
        // The state goes straight to the layout rather than through the window, so this checks the
        // switcher alone; states with no screen of their own (firmware update, AM, none) must
        // leave every screen hidden.
        m_window->layout()->setScreen(c.state);
        for (const auto& [screen, widget] : kScreenWidgets) {
            // The about screen is found through its picture label, as kScreenWidgets maps it; the
            // other screens are found by their own name.
            QWidget* shown = m_window->findChild<QWidget*>(widget);
            ASSERT_NE(shown, nullptr) << widget;
            EXPECT_EQ(shown->isVisible(), c.visible.count(screen) == 1) << c.state << " " << screen;
        }
    }
}

TEST_F(ScreenFrameworkTest, TabsHighlightTheirStatesAndSwitchScreens)
{
    buildWindow();
    m_window->show();
    // The tabs come from the bar in left-to-right order, which the text check below relies on;
    // "&&" is how a button text holds a literal ampersand, so the first tab reads "CW &
    // Modulation".
    const std::list<IntfButton*>& tabs = m_window->tabBar()->buttons();
    const QStringList texts = {"CW && Modulation", "Sweep", "List", "Run Mode", "System", "About"};
    ASSERT_EQ(tabs.size(), 6u);
    int column = 0;
    for (IntfButton* tab : tabs) EXPECT_EQ(tab->text(), texts[column++]);

    const struct {
        STATE state;
        const char* pressed;  // null: no tab
    } cases[] = {
        {STATE_CW_MOD, "CW && Modulation"}, {STATE_FRSW, "Sweep"},       {STATE_PRSW, "Sweep"},
        {STATE_LIST_TABLE, "List"},         {STATE_LIST_FILES, nullptr}, {STATE_PATTERN_TABLE, nullptr},
        {STATE_RUN_MODE, "Run Mode"},       {STATE_SYSTEM, "System"},    {STATE_ABOUT, "About"},
        {STATE_FW_UPDATE, nullptr},
    };
    for (const auto& c : cases) {
        // Going through change_state restyles the tabs as a side effect; the previous state is
        // passed as STATE_NONE in every case.
        m_window->change_state(c.state, STATE_NONE);
        EXPECT_EQ(m_window->getState(), c.state);
        for (IntfButton* tab : tabs) {
            // A tab counts as pressed only when the case names it. FRSW and PRSW both press Sweep,
            // and the list files, pattern table and firmware update states press no tab, so every
            // tab must then carry the unpressed style.
            const bool pressed = c.pressed && tab->text() == QLatin1String(c.pressed);
            EXPECT_EQ(tab->styleSheet(), pressed ? PRESSED_TAB_BTN_STYLE2 : UNPRESSED_TAB_BTN_STYLE2)
                << c.state << " " << tab->text().toStdString();
        }
    }

    // A click takes the tab's first state, its mode word and its screen.
    for (IntfButton* tab : tabs) {
        // Only the Sweep tab is clicked, so the state afterwards is Sweep's first state, FRSW,
        // which the status bar shows as its mode word.
        if (tab->text() != "Sweep") continue;
        tab->click();
    }
    EXPECT_EQ(m_window->getState(), STATE_FRSW);
    EXPECT_EQ(m_window->GetStatusBarMode(0), "Mode: FRSW");
    EXPECT_TRUE(m_window->findChild<QWidget*>("sweepScreen")->isVisible());
    // Both calls switch the state without any tab click; the list one lands on the list table
    // rather than the file chooser.
    m_window->UpdateListState();
    EXPECT_EQ(m_window->getState(), STATE_LIST_TABLE);
    m_window->UpdatePRSWState();
    EXPECT_EQ(m_window->getState(), STATE_PRSW);
}

TEST_F(ScreenFrameworkTest, TabButtonsOfBothKinds)
{
    QWidget parent;
    // The plain tab is given no states, so toggleButton never presses it and it keeps the
    // unpressed style 2 for every state below.
    IntfButton tab(&parent, {}, "x", 100, 60);
    // The modulation tab holds AM and FM, so it shows pressed for exactly those two states and
    // uses its own style 3 pair; unlike the plain tab it takes focus and is flat with a fixed
    // maximum size.
    IntfButtonMod modTab(&parent, {STATE_AM, STATE_FM}, "AM", 120, 50);
    EXPECT_EQ(tab.focusPolicy(), Qt::NoFocus);
    EXPECT_NE(modTab.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(modTab.maximumSize(), QSize(120, 50));
    EXPECT_TRUE(modTab.isFlat());
    for (STATE state : {STATE_NONE, STATE_CW_MOD, STATE_AM, STATE_FM, STATE_PM}) {
        tab.toggleButton(state);
        EXPECT_EQ(tab.styleSheet(), UNPRESSED_TAB_BTN_STYLE2) << state;
        modTab.toggleButton(state);
        const bool held = state == STATE_AM || state == STATE_FM;
        EXPECT_EQ(modTab.styleSheet(), held ? PRESSED_TAB_BTN_STYLE3 : UNPRESSED_TAB_BTN_STYLE3) << state;
    }
}

// The battery label shows this picture.
bool shows(QLabel* label, const char* picture)
{
    // QPixmap has no equality, so both sides become images and are compared pixel by pixel; a
    // label that shows a movie or nothing has a null pixmap and never matches.
    const QPixmap shown = label->pixmap(Qt::ReturnByValue);
    return !shown.isNull() && shown.toImage() == QPixmap(QString::fromLatin1(picture)).toImage();
}

TEST_F(ScreenFrameworkTest, BatteryMarksFollowChargeAndWarnOnceAtTheAlarmLevel)
{
    buildWindow();
    m_window->show();
    FuncButtonWidget* bar = m_window->tabBar();
    QLabel* battery = label("batteryLabel");
    QLabel* charging = label("chargingLabel");
    QLabel* percent = label("percentLabel");
    // Each call sets a status word whose low 16 bits are negative, and the low-battery alarm level
    // in percent.
    const auto discharging = [&](int alarm) {
        setWorking(LDT_CURRENT_STATUS, 0x7FFF8000);  // low 16 bits negative
        setWorking(LDT_BATT_LOW_ALARM, alarm);
    };
    // The low-battery mark is the label's movie running in place of a still picture.
    const auto movieRuns = [&] { return battery->movie() && battery->movie()->state() == QMovie::Running; };
    const QStringList warning = {"Warning: Low Battery!!"};

    // The low 16 bits are 5, a positive value, so the charging mark shows; 15 % is above the alarm
    // level of 10, so no box opens.
    setWorking(LDT_CURRENT_STATUS, 0x00010005);
    setWorking(LDT_BATT_LOW_ALARM, 10);
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(15); }).isEmpty());
    EXPECT_TRUE(shows(battery, ":/Battery1.png"));
    EXPECT_TRUE(charging->isVisible());
    EXPECT_EQ(percent->text(), "15%");

    discharging(10);
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(15); }).isEmpty());
    EXPECT_TRUE(shows(battery, ":/Battery1.png"));
    EXPECT_FALSE(charging->isVisible());

    // 8 % is below the alarm of 10 while discharging, so exactly one warning box opens and the
    // movie starts.
    EXPECT_EQ(boxesDuring([&] { bar->set_battery_level(8); }), warning);
    EXPECT_TRUE(movieRuns());
    EXPECT_EQ(percent->text(), "8%");
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(8); }).isEmpty()) << "once";
    EXPECT_TRUE(movieRuns());
    // 11 % is above the alarm level, so the still picture comes back and the warning is armed
    // again.
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(11); }).isEmpty());
    EXPECT_TRUE(shows(battery, ":/Battery1.png"));
    EXPECT_EQ(boxesDuring([&] { bar->set_battery_level(8); }), warning) << "armed again at 11 %";

    // Alarm above 10: the picture replaces the movie at once, but the warning stays disarmed
    // until the charge is above the alarm level again.
    discharging(20);
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(25); }).isEmpty());
    EXPECT_EQ(boxesDuring([&] { bar->set_battery_level(15); }), warning);
    EXPECT_TRUE(shows(battery, ":/Battery1.png"));
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(15); }).isEmpty());
    // 20 % equals the alarm level and does not arm the warning; only 21 %, above it, does, so the
    // next 15 % warns once more.
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(20); }).isEmpty());
    EXPECT_TRUE(boxesDuring([&] { bar->set_battery_level(21); }).isEmpty());
    EXPECT_EQ(boxesDuring([&] { bar->set_battery_level(15); }), warning);

    // Neighbouring entries bracket the band edges: 80 % still shows the fourth picture and 81 %
    // the fifth, and 100 % stays in the fifth.
    const struct {
        uint16_t percent;
        const char* picture;
    } bands[] = {{30, ":/Battery2.png"},
                 {41, ":/Battery3.png"},
                 {80, ":/Battery4.png"},
                 {81, ":/Battery5.png"},
                 {100, ":/Battery5.png"}};
    // A status of 1 has a positive low half, so these levels count as charging and no warning can
    // open.
    setWorking(LDT_CURRENT_STATUS, 1);
    for (const auto& b : bands) {
        bar->set_battery_level(b.percent);
        EXPECT_TRUE(shows(battery, b.picture)) << b.percent;
    }
    // A level above 100 hides all three battery marks; the thermometer is independent of them, and
    // a temperature of 200 shows the cold picture.
    bar->set_battery_level(101);
    EXPECT_FALSE(battery->isVisible());
    EXPECT_FALSE(charging->isVisible());
    EXPECT_FALSE(percent->isVisible());
    bar->set_temp_level(200);
    EXPECT_TRUE(shows(label("thermometerLabel"), ":/Cold_Thermometer.png"));
}

TEST_F(ScreenFrameworkTest, NoBatteryHidesTheMarksFromTheStart)
{
    // 65535 reads as no battery and hides the three battery marks from construction on; 80 shows
    // them. In both cases the first picture is the fifth band with "100%", so the start marks do
    // not follow the shared charge.
    for (int charge : {65535, 80}) {
        SCOPED_TRACE(charge);
        setShared(LDT_BATT, charge);
        buildWindow();
        m_window->show();
        const bool marks = charge != 65535;
        EXPECT_EQ(label("batteryLabel")->isVisible(), marks);
        EXPECT_EQ(label("percentLabel")->isVisible(), marks);
        EXPECT_EQ(label("chargingLabel")->isVisible(), marks);
        EXPECT_TRUE(label("thermometerLabel")->isVisible());
        EXPECT_TRUE(shows(label("batteryLabel"), ":/Battery5.png"));
        EXPECT_EQ(label("percentLabel")->text(), "100%");
        // TearDown is called by hand so the next pass builds a fresh window with the new shared
        // value.
        TearDown();
    }
}

TEST_F(ScreenFrameworkTest, AboutShowsModelAndVersion)
{
    for (const char* model : {"ZRX6535P", ""}) {
        SCOPED_TRACE(model);
        setSharedText(LDT_INF_MODEL, model);
        buildWindow();
        // An empty model falls back to "unknown", both on the label and in the working copy's
        // SYSTEM.Model.
        const std::string shown = *model ? model : "unknown";
        EXPECT_EQ(label("aboutModel")->text().toStdString(), shown + "   V2.5");
        EXPECT_EQ(std::string(m_window->workingCopy()->SYSTEM.Model), shown);
        EXPECT_EQ(label("aboutModel")->geometry(), QRect(1060, 100, 185, 30));
        QLabel* picture = label("aboutPicture");
        EXPECT_EQ(picture->geometry(), QRect(0, 60, 1280, 702));
        EXPECT_TRUE(shows(picture, ":/Kavri.jpg"));
        TearDown();
    }
}

TEST_F(ScreenFrameworkTest, Screenshots)
{
    setShared(LDT_FREQ, 2.4e9);
    setShared(LDT_RF_OUT, 1);
    buildWindow();
    m_window->show();
    // The screenshots are taken only once the window is really shown, otherwise the grab could be
    // blank.
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
    for (IntfButton* tab : m_window->tabBar()->buttons()) {
        tab->click();
        // The tab text becomes a file name: "CW && Modulation" turns into "CW and Modulation" and
        // then "tab_CW_and_Modulation".
        const QString name = QStringLiteral("tab_") + tab->text()
                                                          .replace(QStringLiteral("&&"), QStringLiteral("and"))
                                                          .replace(QLatin1Char(' '), QLatin1Char('_'));
        expectScreenshot(saveScreenshot(m_window.get(), name), QSize(1280, 800));
    }
    // -1 has a negative low half, so with the alarm at 10 a charge of 8 % warns exactly once and
    // the last shot shows the low-battery state.
    setWorking(LDT_CURRENT_STATUS, -1);
    setWorking(LDT_BATT_LOW_ALARM, 10);
    EXPECT_EQ(boxesDuring([&] { m_window->tabBar()->set_battery_level(8); }).size(), 1);
    expectScreenshot(saveScreenshot(m_window.get(), "low_battery"), QSize(1280, 800));
}

}  // namespace
