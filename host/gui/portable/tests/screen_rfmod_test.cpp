// The CW screen and its modulation panel in a main window over the fake host: frequency and
// power entry, the option-dependent layout, the enable boxes and their conflicts, parameter
// and source entry, Modulation On/Off, the refresh after a recall, and screenshots.
#include "gui_fixture.h"

#include "gui_common/gui_style.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/screenrfmod.h"
#include "gui_portable/wdgrfmod.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

// Test fixture that adds typed lookups by object name and a keypad-style entry helper on top of
// WindowTest's widget<T>() lookup.
class RfmodScreenTest : public WindowTest {
protected:
    QLineEdit* edit(const char* name) const { return widget<QLineEdit>(name); }
    QComboBox* combo(const char* name) const { return widget<QComboBox>(name); }
    QCheckBox* box(const char* name) const { return widget<QCheckBox>(name); }
    // The modulation panel is looked up under the object name "modulationTabs", not under its
    // class name.
    rfModulationsWidget* panel() const { return widget<rfModulationsWidget>("modulationTabs"); }

    // What the keypad leaves behind: the text, the unit (when given), then valueChanged().
    void enter(const char* field, const QString& text, const char* units = nullptr, const QString& unit = QString())
    {
        // The unit is set first, with signals blocked, so the combo change itself sends nothing;
        // the screen then reads the new unit and the text together when valueChanged() fires.
        if (units) {
            QComboBox* unitCombo = combo(units);
            // blockSignals() returns the earlier blocked state, and it is restored afterwards
            // rather than always unblocked, so a combo the caller had already blocked stays
            // blocked.
            const bool blocked = unitCombo->blockSignals(true);
            unitCombo->setCurrentText(unit);
            unitCombo->blockSignals(blocked);
        }
        auto* target = widget<KeypadLineEdit>(field);
        target->setText(text);
        // Emitting valueChanged() by hand stands in for the keypad confirming the entry; setText()
        // alone sends nothing.
        emit target->valueChanged();
    }
};

using Sent = std::vector<std::string>;

// The frequency goes out in Hz with three decimals and is shown rescaled to the largest unit, e.g.
// 9000 Hz shows as 9 KHz. Every display keeps 1 mHz resolution: 12 decimals in GHz, 9 in MHz and 6
// in KHz.
TEST_F(RfmodScreenTest, FrequencyGoesOutInHertzAndShowsInTheLargestUnit)
{
    // These shared limits are what the range toast below quotes as 9 KHz to 6 GHz.
    setShared(LDT_FREQ_MIN, 9e3);
    setShared(LDT_FREQ_MAX, 6e9);
    buildWindow();
    // From here sent() is checked after every step, and each check expects only the commands
    // issued since the previous one.
    markNow();
    const struct {
        const char* text;
        const char* unit;
        Sent wire;
        const char* shown;
        const char* shownUnit;
    } cases[] = {
        {"2000", "MHz", {":FREQ 2000000000.000"}, "2.000000000000", "GHz"},
        {"500", "MHz", {":FREQ 500000000.000"}, "500.000000000", "MHz"},
        {"9000", "Hz", {":FREQ 9000.000"}, "9.000000", "KHz"},
        {"6000000000", "Hz", {":FREQ 6000000000.000"}, "6.000000000000", "GHz"},
    };
    // Each case checks four places: the wire text, the field, the unit combo and the window's
    // deviceState, which all follow the rescaled unit.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + std::string(" ") + c.unit);
        enter("cwFrequency", QString::fromLatin1(c.text), "cwFrequencyUnits", QString::fromLatin1(c.unit));
        EXPECT_EQ(sent(), c.wire);
        EXPECT_EQ(edit("cwFrequency")->text(), c.shown);
        EXPECT_EQ(combo("cwFrequencyUnits")->currentText(), c.shownUnit);
        EXPECT_EQ(m_window->deviceState().frequencyUnit, c.shownUnit);
    }

    // One step outside either end: the range toast, nothing sent, the stored value shown.
    for (const char* outside : {"8999", "6000000001"}) {
        // After clearToast() the toast compares against the text produced by this entry alone.
        clearToast();
        enter("cwFrequency", QString::fromLatin1(outside), "cwFrequencyUnits", QStringLiteral("Hz"));
        EXPECT_TRUE(sent().empty()) << outside;
        EXPECT_EQ(toast(), "Valid  range: 9 KHz to 6 GHz");
        // A refused entry puts back the last accepted value, 6 GHz from the final case above,
        // rather than the rejected text.
        EXPECT_EQ(edit("cwFrequency")->text(), "6.000000000000");
    }
    // Empty and non-numeric texts read 0, which is out of range too.
    for (const char* text : {"", "abc"}) {
        enter("cwFrequency", QString::fromLatin1(text), "cwFrequencyUnits", QStringLiteral("MHz"));
        EXPECT_TRUE(sent().empty()) << text;
    }
}

// Picking a unit re-reads the number already shown in that unit. The field holds 1 (GHz), index 1
// is MHz, so the same 1 becomes 1 MHz and goes out as ":FREQ 1000000.000".
TEST_F(RfmodScreenTest, ChosenUnitRereadsTheNumberShown)
{
    buildWindow();
    enter("cwFrequency", "1", "cwFrequencyUnits", "GHz");
    markNow();
    QComboBox* units = combo("cwFrequencyUnits");
    // setCurrentIndex() does not emit activated(), which Qt fires only on a user choice, so the
    // tap is simulated by emitting it explicitly.
    units->setCurrentIndex(1);
    emit units->activated(1);
    EXPECT_EQ(sent(), Sent{":FREQ 1000000.000"});
    EXPECT_EQ(edit("cwFrequency")->text(), "1.000000000");
    EXPECT_EQ(units->currentText(), "MHz");
    // activated() fires even for the current index, and the screen answers it with a fresh
    // command.
    emit units->activated(1);  // the unit already selected sends again
    EXPECT_EQ(sent(), Sent{":FREQ 1000000.000"});
}

// A host error still counts as sent, but the display, unit and deviceState fall back to the stored
// record. The attempted MHz unit is not kept.
TEST_F(RfmodScreenTest, RefusedFrequencyShowsTheRecordsValue)
{
    buildWindow();
    // From here the fake host answers every :FREQ command with this error.
    m_host.onHeader(":FREQ", Reply::error(-222, "Data out of range"));
    markNow();
    const QString unitBefore = m_window->deviceState().frequencyUnit;
    enter("cwFrequency", "500", "cwFrequencyUnits", "MHz");
    EXPECT_EQ(sent(), Sent{":FREQ 500000000.000"});
    EXPECT_EQ(toast(), "command send failure");
    EXPECT_EQ(edit("cwFrequency")->text(), "1.000000000000");  // the record's 1 GHz
    EXPECT_EQ(combo("cwFrequencyUnits")->currentText(), "GHz");
    EXPECT_EQ(m_window->deviceState().frequencyUnit, unitBefore);
}

// Power limits are -20 to 20 dBm, inclusive at both ends. The wire uses four decimals and the
// field shows two, e.g. -20 sends ":POW -20.0000" and shows "-20.00".
TEST_F(RfmodScreenTest, PowerOutsideItsLimitsIsNotSent)
{
    setShared(LDT_PWR, -3.5);
    buildWindow();
    EXPECT_EQ(edit("cwPower")->text(), "-3.50");
    markNow();
    enter("cwPower", "-20.01");
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast(), "Valid  range: -20 dBm to 20 dBm");
    EXPECT_EQ(edit("cwPower")->text(), "-3.50");

    const struct {
        const char* text;
        const char* wire;
        const char* shown;
    } limits[] = {{"-20", ":POW -20.0000", "-20.00"}, {"20", ":POW 20.0000", "20.00"}};
    for (const auto& l : limits) {
        enter("cwPower", QString::fromLatin1(l.text));
        EXPECT_EQ(sent(), Sent{l.wire});
        EXPECT_EQ(edit("cwPower")->text(), l.shown);
    }
    // After the refusal the field returns to 20.00, the last value the host accepted, not the 1.5
    // just typed.
    m_host.onHeader(":POW", Reply::error(-200, "Execution error"));
    enter("cwPower", "1.5");
    EXPECT_EQ(sent(), Sent{":POW 1.5000"});
    EXPECT_EQ(toast(), "command send failure");
    EXPECT_EQ(edit("cwPower")->text(), "20.00");
}

// The option list decides the layout. MOD shows the modulations group. The panel has 3 base tabs,
// plus one for PLS and one for PAT, each 100 px wide. Matching is case-sensitive, so "mod,pls,pat"
// gives only 3 tabs and no group.
TEST_F(RfmodScreenTest, OptionsShapeTheScreenAndThePanel)
{
    const struct {
        const char* options;
        bool group;
        int tabs;  // visible
    } cases[] = {
        {"20G,MOD,PLS,PAT,BAT", true, 5}, {"20G,PLS,PAT", false, 5}, {"MOD,PAT", true, 4}, {"MOD", true, 3},
        {"mod,pls,pat", false, 3},  // case-sensitive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        setSharedText(LDT_OPT, c.options);
        setShared(LDT_AM_STAT, 0);  // the previous round switched it on
        buildWindow();
        EXPECT_EQ(widget<QGroupBox>("modulationsGroup")->isHidden(), !c.group);
        // With the group hidden, the CW frequency and power row drops by 170 px, from y 85 to 255.
        const int shift = c.group ? 0 : 170;
        EXPECT_EQ(edit("cwFrequency")->geometry(), QRect(25, 85 + shift, 345, 50));
        EXPECT_EQ(combo("cwFrequencyUnits")->geometry(), QRect(380, 85 + shift, 160, 50));
        EXPECT_EQ(edit("cwPower")->geometry(), QRect(590, 85 + shift, 210, 50));
        rfModulationsWidget* mods = panel();
        ASSERT_NE(mods, nullptr);
        EXPECT_EQ(mods->geometry(), QRect(15, 45, 100 * c.tabs, 35));
        int visible = 0;
        for (IntfButtonMod* tab : mods->findChildren<IntfButtonMod*>()) visible += tab->isHidden() ? 0 : 1;
        EXPECT_EQ(visible, c.tabs);

        // The panel follows Modulation On whether or not its group is shown.
        setWorking(LDT_MODUL_CFG, 1);
        mods->setChecksFromConfig();
        markNow();
        emit m_window->MainModOnSignal();
        EXPECT_EQ(sent(), Sent{":AM:STAT ON"});
        EXPECT_FALSE(box("amEnable")->isEnabled());
        // Each round tears the window down so the next buildWindow() starts from that round's
        // options.
        TearDown();
    }
}

// The Pattern tab switches the main window to the pattern table screen without changing the
// panel's current panel, so FM stays selected.
TEST_F(RfmodScreenTest, PatternTabOpensThePatternScreen)
{
    buildWindow();
    for (IntfButtonMod* tab : panel()->findChildren<IntfButtonMod*>()) {
        if (tab->text() == "FM") tab->click();
    }
    EXPECT_EQ(panel()->currentPanel(), STATE_FM);
    for (IntfButtonMod* tab : panel()->findChildren<IntfButtonMod*>()) {
        if (tab->text() == "Pattern") tab->click();
    }
    EXPECT_EQ(m_window->getState(), STATE_PATTERN_TABLE);
    EXPECT_EQ(panel()->currentPanel(), STATE_FM);
}

// With AM enabled (config 1), ticking FM is refused with a toast and no command. The box unticks
// only on a later event-loop turn, and that untick then sends the unchanged mask 1.
TEST_F(RfmodScreenTest, ConflictingEnableUnchecksItselfOneTurnLater)
{
    setShared(LDT_MODUL_CFG, 1);
    buildWindow();
    QCheckBox* fm = box("fmEnable");
    EXPECT_TRUE(box("amEnable")->isChecked());
    markNow();
    fm->setChecked(true);
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(toast(), "cannot enable FM with AM on");
    EXPECT_TRUE(fm->isChecked()) << "unchecked only once the slot has returned";
    std::vector<std::string> after;
    // waitFor() keeps the event loop running until the deferred untick has produced its command,
    // collecting whatever arrives.
    ASSERT_TRUE(waitFor([&] {
        for (const std::string& message : sent()) after.push_back(message);
        return !after.empty();
    }));
    EXPECT_FALSE(fm->isChecked());
    // A predicate that never holds just runs events for 50 ms, so any second command from the
    // untick would also land in after.
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    for (const std::string& message : sent()) after.push_back(message);
    EXPECT_EQ(after, Sent{":MODulation:ENABle:MASK 1"});
}

// Each box change sends the whole current mask with that box's bit set or cleared. Trace: 1 with 4
// cleared stays 1, then AM off gives 0, then pulse on gives 32, which the working copy also
// stores.
TEST_F(RfmodScreenTest, UncheckingSendsTheMaskWithoutItsBit)
{
    setShared(LDT_MODUL_CFG, 1);
    buildWindow();
    QCheckBox* pm = box("pmEnable");
    // Blocking signals ticks the PM box without sending and without touching the config, so the
    // config stays 1.
    pm->blockSignals(true);
    pm->setChecked(true);
    pm->blockSignals(false);
    markNow();
    pm->setChecked(false);  // bit 4 was never set
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 1"});
    box("amEnable")->setChecked(false);
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 0"});
    box("pulseEnable")->setChecked(true);
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 32"});
    EXPECT_EQ(m_window->workingCopy()->CHANNEL.modulateCfg, 32u);
}

// When the host rejects the mask, the box is unticked on a later turn and the working copy keeps
// its previous mask of 0.
TEST_F(RfmodScreenTest, FailedMaskCommandUnchecksTheBox)
{
    buildWindow();
    m_host.onHeader(":MODulation:ENABle:MASK", Reply::error(-200, "Execution error"));
    QCheckBox* am = box("amEnable");
    markNow();
    am->setChecked(true);
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 1"});
    EXPECT_EQ(toast(), "command send failure");
    ASSERT_TRUE(waitFor([&] { return !am->isChecked(); }));
    EXPECT_EQ(m_window->workingCopy()->CHANNEL.modulateCfg, 0u);
}

// Re-confirming an unchanged value sends nothing for every field except pulse width, which goes
// out again. The width is sent in seconds with nine decimals, so 100 µs becomes 0.000100000.
TEST_F(RfmodScreenTest, StoredValueEnteredAgainSendsNothingButThePulseWidth)
{
    buildWindow();
    const struct {
        const char* field;
        const char* shown;
    } fields[] = {
        {"amFrequency", "1.000000"}, {"amDepth", "50.0"},     {"fmFrequency", "1.000000"}, {"fmDeviation", "1.000000"},
        {"pmFrequency", "1.000000"}, {"pmDeviation", "10.0"}, {"pulseRate", "1.000000"},
    };
    markNow();
    for (const auto& f : fields) {
        EXPECT_EQ(edit(f.field)->text(), f.shown) << f.field;
        emit widget<KeypadLineEdit>(f.field)->valueChanged();
        EXPECT_TRUE(sent().empty()) << f.field;
    }
    EXPECT_EQ(edit("pulseWidth")->text(), "100.000");
    EXPECT_EQ(combo("pulseWidthUnits")->currentText(), "\u00b5s");
    emit widget<KeypadLineEdit>("pulseWidth")->valueChanged();
    EXPECT_EQ(sent(), Sent{":PULS:WIDT 0.000100000"});

    // 200 shown in ns, then the unit changed to µs: 200 µs.
    enter("pulseWidth", "200", "pulseWidthUnits", "ns");
    EXPECT_EQ(sent(), Sent{":PULS:WIDT 0.000000200"});
    // setText() without valueChanged() only changes the display, so nothing goes out yet.
    edit("pulseWidth")->setText("200");
    QComboBox* widthUnits = combo("pulseWidthUnits");
    widthUnits->blockSignals(true);
    widthUnits->setCurrentIndex(0);
    widthUnits->blockSignals(false);
    // Unlike the frequency unit, a programmatic index change is enough here: the shown 200 is
    // re-read as 200 µs and sent as 0.000200000.
    widthUnits->setCurrentIndex(1);
    EXPECT_EQ(sent(), Sent{":PULS:WIDT 0.000200000"});
    EXPECT_EQ(edit("pulseWidth")->text(), "200.000");
}

// Each parameter has its own range and toast text. A refused entry keeps the previous value on
// show. Non-numeric text reads 0, which is inside the PM range, so "x" is sent as 0.
TEST_F(RfmodScreenTest, ParameterEntryChecksItsRange)
{
    buildWindow();
    markNow();
    const struct {
        const char* field;
        const char* units;
        const char* unit;
        const char* text;
        Sent wire;
        const char* toastText;  // null: no range toast
        const char* shown;
    } cases[] = {
        {"amDepth", nullptr, nullptr, "30", {":AM:DEPT 30.0"}, nullptr, "30.0"},
        {"amDepth", nullptr, nullptr, "100.5", {}, "Range 0% to 100%", "30.0"},
        {"pmDeviation", nullptr, nullptr, "361", {}, "Range 0\u00b0 to 360\u00b0", "10.0"},
        {"pmDeviation", nullptr, nullptr, "x", {":PM:DEV 0.00"}, nullptr, "0.0"},
        {"amFrequency", "amFrequencyUnits", "Hz", "500", {":AM:INT:FREQ 500.000"}, nullptr, "500.000"},
        {"fmDeviation", "fmDeviationUnits", "MHz", "11", {}, "Valid  range: 0 Hz to 10 MHz", "1.000000"},
        {"fmDeviation", "fmDeviationUnits", "KHz", "25", {":FM:DEV 25000.000"}, nullptr, "25.000000"},
        {"pulseWidth", "pulseWidthUnits", "ns", "9", {}, "Valid  range: 10 ns to 1 s", "100.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        clearToast();
        // When units is null the helper skips the combo, so the empty unit string is never used.
        enter(c.field, QString::fromUtf8(c.text), c.units, QString::fromUtf8(c.unit ? c.unit : ""));
        const Sent wire = sent();
        ASSERT_EQ(wire.size(), c.wire.size());
        // rfind(prefix, 0) == 0 is a starts-with test, so only the start of each command is
        // compared with the expected text.
        for (size_t i = 0; i < wire.size(); ++i) EXPECT_EQ(wire[i].rfind(c.wire[i], 0), 0u) << wire[i];
        // "before" is what toast() reports after clearToast() when no new toast has appeared.
        EXPECT_EQ(toast(), c.toastText ? QString::fromUtf8(c.toastText) : QStringLiteral("before"));
        EXPECT_EQ(edit(c.field)->text(), c.shown);
    }
}

// With RF on and config 0x22 (FM 0x02 and pulse 0x20), Modulation On sends the pulse width ahead
// of the pulse state and greys out all five enable boxes. The handler's state mirrors the mask.
TEST_F(RfmodScreenTest, ModulationOnAndOffSwitchTheEnabledModulations)
{
    setShared(LDT_RF_OUT, 1);
    setShared(LDT_MODUL_CFG, 0x22);
    buildWindow();
    EXPECT_TRUE(box("fmEnable")->isChecked());
    EXPECT_TRUE(box("pulseEnable")->isChecked());
    markNow();
    emit m_window->MainModOnSignal();
    EXPECT_EQ(sent(), (Sent{":FM:STAT ON", ":PULS:WIDT 0.000100000", ":PULS:STAT ON"}));
    for (const char* name : {"amEnable", "fmEnable", "pmEnable", "pulseEnable", "patternEnable"})
        EXPECT_FALSE(box(name)->isEnabled()) << name;
    EXPECT_EQ(m_handler->getModulationsState(), 0x22u);

    emit m_window->MainModOnSignal();  // already on: nothing more
    EXPECT_TRUE(sent().empty());

    // Putting the window in FM mode first shows that Modulation Off brings the status bar back to
    // "Mode: CW".
    m_window->UpdateDeviceState(STATE_FM);
    emit m_window->MainModOffSignal();
    EXPECT_EQ(sent(), (Sent{":FM:STAT OFF", ":PULS:STAT OFF"}));
    for (const char* name : {"amEnable", "fmEnable", "pmEnable", "pulseEnable", "patternEnable"})
        EXPECT_TRUE(box(name)->isEnabled()) << name;
    EXPECT_EQ(m_window->GetStatusBarMode(0), "Mode: CW");
    EXPECT_EQ(m_handler->getModulationsState(), 0u);
}

// The shown width, 5 ns, is below the 10 ns floor, so Modulation On skips the width command and
// resets the field to 100.000. The pulse state is still sent and recorded as On.
TEST_F(RfmodScreenTest, PulseComesOnEvenWhenItsWidthIsRefused)
{
    setShared(LDT_RF_OUT, 1);
    setShared(LDT_MODUL_CFG, 0x20);
    buildWindow();
    edit("pulseWidth")->setText("5");
    QComboBox* widthUnits = combo("pulseWidthUnits");
    widthUnits->blockSignals(true);
    widthUnits->setCurrentIndex(0);
    widthUnits->blockSignals(false);
    markNow();
    emit m_window->MainModOnSignal();
    EXPECT_EQ(sent(), Sent{":PULS:STAT ON"});
    EXPECT_EQ(toast(), "Valid  range: 10 ns to 1 s");
    EXPECT_EQ(edit("pulseWidth")->text(), "100.000");
    EXPECT_EQ(m_window->workingCopy()->MODULATIONS.PulseMState, On);
}

TEST_F(RfmodScreenTest, SourceButtonsFollowTheHost)
{
    setSharedText(LDT_FM_SRC, "INT");
    buildWindow();
    // The internal and external buttons are shared by the panels; their pressed style and the AM
    // field states follow the host's source.
    QPushButton* internal = button("sourceInternal");
    QPushButton* external = button("sourceExternal");
    EXPECT_EQ(internal->styleSheet(), PRESSED_WIDGET_BTN_STYLE);
    markNow();
    external->click();
    EXPECT_EQ(sent(), Sent{":AM:SOUR EXTernal"});
    // External source disables the AM frequency and unit entry, and also the depth entry.
    EXPECT_FALSE(edit("amFrequency")->isEnabled());
    EXPECT_FALSE(combo("amFrequencyUnits")->isEnabled());
    EXPECT_FALSE(edit("amDepth")->isEnabled());
    EXPECT_EQ(external->styleSheet(), PRESSED_WIDGET_BTN_STYLE);
    EXPECT_EQ(internal->styleSheet(), UNPRESSED_WIDGET_BTN_STYLE);

    m_host.onHeader(":AM:SOUR", Reply::error(-200, "Execution error"));
    clearToast();
    internal->click();
    EXPECT_EQ(sent(), Sent{":AM:SOUR INTernal"});
    EXPECT_EQ(toast(), "command send failure");
    // The rejected switch to internal leaves the fields disabled and the external button pressed.
    EXPECT_FALSE(edit("amFrequency")->isEnabled());
    EXPECT_EQ(external->styleSheet(), PRESSED_WIDGET_BTN_STYLE);

    // Only exactly "INTernal" reads as internal.
    panel()->update_static_controls(STATE_FM);
    // The FM source was set to "INT", which is not exactly "INTernal", so FM shows as external.
    EXPECT_EQ(external->styleSheet(), PRESSED_WIDGET_BTN_STYLE);
    EXPECT_EQ(internal->styleSheet(), UNPRESSED_WIDGET_BTN_STYLE);
    panel()->update_static_controls(STATE_PULSE);
    EXPECT_EQ(internal->styleSheet(), PRESSED_WIDGET_BTN_STYLE);
    // The PM panel hides the source buttons, and none of these panel switches sends a command.
    panel()->update_static_controls(STATE_PM);
    EXPECT_TRUE(internal->isHidden());
    EXPECT_TRUE(sent().empty());
}

// Each panel sets both parameter labels and shows only its own widgets out of the 19 listed.
// patternEnable stays hidden on all four panels.
TEST_F(RfmodScreenTest, PanelsShowOnlyTheirOwnWidgets)
{
    buildWindow();
    const struct {
        STATE panel;
        const char* first;
        const char* second;
        std::vector<const char*> shown;
    } panels[] = {
        {STATE_AM, "Frequency:", "Depth (%):", {"amEnable", "amFrequency", "amFrequencyUnits", "amDepth"}},
        {STATE_FM,
         "Frequency:",
         "Frequency Deviation:",
         {"fmEnable", "fmFrequency", "fmFrequencyUnits", "fmDeviation", "fmDeviationUnits"}},
        {STATE_PM, "Frequency:", "Phase Deviation:", {"pmEnable", "pmFrequency", "pmFrequencyUnits", "pmDeviation"}},
        {STATE_PULSE,
         "Pulse Width:",
         "Pulse repetition rate:",
         {"pulseEnable", "pulseWidth", "pulseWidthUnits", "pulseRate", "pulseRateUnits"}},
    };
    const char* all[] = {"amEnable",        "amFrequency",      "amFrequencyUnits", "amDepth",          "fmEnable",
                         "fmFrequency",     "fmFrequencyUnits", "fmDeviation",      "fmDeviationUnits", "pmEnable",
                         "pmFrequency",     "pmFrequencyUnits", "pmDeviation",      "pulseEnable",      "pulseWidth",
                         "pulseWidthUnits", "pulseRate",        "pulseRateUnits",   "patternEnable"};
    for (const auto& p : panels) {
        panel()->update_static_controls(p.panel);
        EXPECT_EQ(widget<QLabel>("firstParameterLabel")->text(), p.first);
        EXPECT_EQ(widget<QLabel>("secondParameterLabel")->text(), p.second);
        for (const char* name : all) {
            // Names are compared as strings because the pointers come from separate arrays and
            // need not be equal.
            const bool shown = std::find_if(p.shown.begin(), p.shown.end(),
                                            [&](const char* s) { return std::string(s) == name; }) != p.shown.end();
            EXPECT_EQ(widget<QWidget>(name)->isHidden(), !shown) << p.panel << " " << name;
        }
    }
}

// Values written to record 1 and recalled with revert_preset(0) reach the fields and boxes through
// update_from_config(STATE_RECALL) without a command going out. Mask 0x22 leaves AM unticked and
// ticks FM and pulse.
TEST_F(RfmodScreenTest, RecallRefreshesFieldsAndBoxesWithoutSending)
{
    buildWindow();
    ASSERT_TRUE(m_records->setNumber(1, LDT_AM_DEPT, 33.3));
    ASSERT_TRUE(m_records->setNumber(1, LDT_PM_DEV, 12.5));
    ASSERT_TRUE(m_records->setNumber(1, LDT_MODUL_CFG, 0x22));
    markNow();
    ASSERT_EQ(m_handler->revert_preset(0), 0);
    m_window->update_from_config(STATE_RECALL);
    EXPECT_EQ(edit("amDepth")->text(), "33.3");
    EXPECT_EQ(edit("pmDeviation")->text(), "12.5");
    EXPECT_FALSE(box("amEnable")->isChecked());
    EXPECT_TRUE(box("fmEnable")->isChecked());
    EXPECT_TRUE(box("pulseEnable")->isChecked());
    EXPECT_TRUE(sent().empty());
}

// RF on with config 0x02 enables FM before the window is shown. Each panel is grabbed only after
// the window reports visible, and every screenshot must be 1280×800.
TEST_F(RfmodScreenTest, ScreenshotsOfThePanels)
{
    setShared(LDT_RF_OUT, 1);
    setShared(LDT_MODUL_CFG, 0x02);
    buildWindow();
    m_window->show();
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
    const struct {
        STATE panel;
        const char* name;
    } panels[] = {{STATE_AM, "cw_am"}, {STATE_FM, "cw_fm"}, {STATE_PM, "cw_pm"}, {STATE_PULSE, "cw_pulse"}};
    for (const auto& p : panels) {
        panel()->update_static_controls(p.panel);
        expectScreenshot(saveScreenshot(m_window.get(), QString::fromLatin1(p.name)), QSize(1280, 800));
    }
}

}  // namespace
