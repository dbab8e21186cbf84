// The keypad line edits on a main window with its toast: how each sets up the keypad, what a
// confirmed entry leaves in the edit and who hears of it, and the unit combo's signal.
#include "gui_common/toast_overlay.h"
#include "gui_common/vkeyboard.h"
#include "gui_common/vklineedit.h"
#include "keypad_keys.h"
#include "vkeyboard_style.h"

#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QTimer>
#include <QTouchEvent>
#include <QtTest/QTest>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace keypad_keys;
using namespace OrvakElec::HandheldGui;

const QString kMicro = QString::fromUtf8("\u00b5");
const QStringList kFrequencyUnits = {"GHz", "MHz", "KHz", "Hz"};
const QStringList kTimeUnits = {"ns", kMicro + "s", "ms", "s"};

using MakeEdit = std::function<KeypadLineEdit*(QWidget*, QComboBox*, const QString&)>;

template <typename Edit>
MakeEdit maker()
{
    return [](QWidget* parent, QComboBox* combo, const QString& title) { return new Edit(parent, combo, title); };
}

// Runs `action`; a keypad other than `open` that shows meanwhile fails the test and is left
// with Esc, so a wrong keypad never hangs the test.
void expectNoNewKeypad(const std::function<void()>& action, const VirtKeyboard* open = nullptr)
{
    bool opened = false;
    QTimer guard;
    guard.setInterval(10);
    QObject::connect(&guard, &QTimer::timeout, [&opened, open] {
        auto* keypad = qobject_cast<VirtKeyboard*>(QApplication::activeModalWidget());
        if (keypad == nullptr || keypad == open) return;
        opened = true;
        keyLabelled(*keypad, "Esc")->click();
    });
    guard.start();
    action();
    waitFor([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_FALSE(opened) << "a keypad opened";
}

// The main window: a panel holding the edit and its unit combo, the toast on the window.
class KeypadEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size of the test screen: touches reach only what lies on it.
        m_window.setGeometry(0, 0, 800, 600);
        m_panel.setGeometry(50, 100, 700, 300);
        m_panel.setFocusPolicy(Qt::StrongFocus);
        m_combo.setGeometry(500, 20, 150, 50);
        m_window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // An edit on the panel showing `text`, beside the combo when `units` are given; every
    // valueChanged() and combo index change goes to the log in order.
    KeypadLineEdit* makeEdit(const MakeEdit& make, const QStringList& units, const QString& unit, const QString& text)
    {
        m_combo.clear();
        m_combo.addItems(units);
        m_combo.setCurrentText(unit);
        m_edit.reset(make(&m_panel, units.isEmpty() ? nullptr : &m_combo, QStringLiteral("Value")));
        m_edit->setGeometry(20, 20, 400, 50);
        m_edit->setText(text);
        m_edit->show();
        m_log.clear();
        QObject::connect(m_edit.get(), &KeypadLineEdit::valueChanged, [this] { m_log << "value"; });
        return m_edit.get();
    }

    // Opens the edit's keypad by `way` and runs `action` on it inside its exec().
    void openKeypad(Way way, const std::function<void(VirtKeyboard&)>& action)
    {
        bool ran = false;
        onNextModal([&](QWidget* modal) {
            auto* keypad = qobject_cast<VirtKeyboard*>(modal);
            ASSERT_NE(keypad, nullptr);
            ran = true;
            action(*keypad);
            if (keypad->isVisible()) keyLabelled(*keypad, "Esc")->click();
        });
        if (way == Way::Touch)
            tap(m_edit.get());
        else
            QTest::mouseClick(m_edit.get(), Qt::LeftButton);
        EXPECT_TRUE(ran) << "no keypad by " << wayName(way);
    }

    QWidget m_window;
    ToastOverlay m_toast{&m_window};
    QWidget m_panel{&m_window};
    ComboBox m_combo{&m_panel};
    std::unique_ptr<KeypadLineEdit> m_edit;
    QStringList m_log;
};

struct SetUpCase {
    const char* name;
    MakeEdit make;
    QStringList comboUnits;
    const char* comboUnit;
    const char* text;
    const char* unit;  // the keypad's selected unit when it opens
    std::array<QString, 4> labels;
    std::array<bool, 4> enabled;
    int highlighted;  // -1: none
    bool signKey;     // enabled and labelled "+/-", else disabled and blank
    bool dotKey;
    const char* screenshot;  // or null
};

const SetUpCase kSetUpCases[] = {
    {"frequency",
     maker<vkFreqEdit>(),
     kFrequencyUnits,
     "MHz",
     "100",
     "MHz",
     {"GHz", "MHz", "KHz", "Hz"},
     {true, true, true, true},
     1,
     false,
     true,
     "keypad_numeric"},
    {"time",
     maker<vkTimeEdit>(),
     kTimeUnits,
     "ms",
     "2.5",
     "ms",
     {"ns", kMicro + "s", "ms", "s"},
     {true, true, true, true},
     2,
     false,
     true,
     nullptr},
    {"time without combo",
     maker<vkTimeEdit>(),
     {},
     "",
     "2.5",
     "s",
     {"", "", "", ""},
     {true, true, true, true},
     -1,
     false,
     true,
     nullptr},
    {"power",
     maker<vkPowerEdit>(),
     {},
     "",
     "-10.0000",
     "dBm",
     {"dB" + kMicro + "V", kMicro + "V", "mV", "dBm"},
     {true, true, true, true},
     3,
     true,
     true,
     "keypad_power"},
    {"phase",
     maker<vkPhaseEdit>(),
     {},
     "",
     "90",
     "deg",
     {"", "", "", "Enter"},
     {false, false, false, true},
     3,
     false,
     true,
     nullptr},
    {"percent",
     maker<vkPercentEdit>(),
     {},
     "",
     "50",
     "%",
     {"", "", "", "Enter"},
     {false, false, false, true},
     3,
     false,
     true,
     nullptr},
    {"no units",
     maker<vkNoUnitsEdit>(),
     {},
     "",
     "16",
     "us",
     {"", "", "", "Enter"},
     {false, false, false, true},
     3,
     false,
     false,
     nullptr},
    {"IP",
     maker<vkIPEdit>(),
     {},
     "",
     "10.0.0.5",
     "IP",
     {"ENTER", "", "", ""},
     {true, false, false, false},
     -1,
     false,
     true,
     "keypad_ip"},
};

// Each class's keypad, left with Esc: nothing changes, nothing is announced, the focus goes
// to the edit's parent.
TEST_F(KeypadEdits, EachClassSetsUpItsKeysAndEscChangesNothing)
{
    for (const Way way : {Way::Touch, Way::Click}) {
        for (const SetUpCase& c : kSetUpCases) {
            const std::string trace = std::string(c.name) + " by " + wayName(way);
            makeEdit(c.make, c.comboUnits, c.comboUnit, c.text);
            const int comboIndex = m_combo.currentIndex();
            m_edit->setFocus();
            openKeypad(way, [&](VirtKeyboard& keypad) {
                EXPECT_EQ(keypad.windowTitle(), "Value") << trace;
                EXPECT_EQ(keypad.selectedUnit->text(), c.unit) << trace;
                EXPECT_EQ(keypad.inputEdit->text(), c.text) << trace;
                for (int index = 0; index < 4; ++index) {
                    VKButton* key = keypad.unitButtons[index];
                    EXPECT_EQ(key->text(), c.labels[index]) << trace << " key " << index;
                    EXPECT_EQ(key->isEnabled(), c.enabled[index]) << trace << " key " << index;
                    EXPECT_EQ(key->styleSheet(), index == c.highlighted ? VK_BN_SEL_STYLE : VK_BN_STYLE)
                        << trace << " key " << index;
                }
                EXPECT_EQ(keypad.signButton->isEnabled(), c.signKey) << trace;
                EXPECT_EQ(keypad.signButton->text(), c.signKey ? "+/-" : "") << trace;
                EXPECT_EQ(keypad.dotButton->isEnabled(), c.dotKey) << trace;
                // Centred on the edit's window.
                EXPECT_EQ(keypad.geometry().center(), m_window.geometry().center()) << trace;
                if (c.screenshot != nullptr && way == Way::Click) {
                    expectScreenshot(saveScreenshot(&keypad, c.screenshot), keypad.size());
                }
                pressKey(keyLabelled(keypad, "7"), way);
                pressKey(keyLabelled(keypad, "Esc"), way);
            });
            EXPECT_EQ(m_edit->text(), c.text) << trace;
            EXPECT_TRUE(m_log.isEmpty()) << trace << ": " << m_log.join(", ").toStdString();
            EXPECT_EQ(m_combo.currentIndex(), comboIndex) << trace;
            EXPECT_EQ(m_window.focusWidget(), &m_panel) << trace;
            EXPECT_FALSE(m_edit->hasFocus()) << trace;
        }
    }
}

struct ConfirmCase {
    const char* name;
    MakeEdit make;
    QStringList comboUnits;
    const char* comboUnit;
    const char* text;
    std::vector<const char*> keys;
    int confirmKey;  // unit key index
    const char* shown;
    QStringList log;
    const char* comboAfter;
};

const ConfirmCase kConfirmCases[] = {
    // The combo takes the unit first, then the screen hears of the value.
    {"frequency",
     maker<vkFreqEdit>(),
     kFrequencyUnits,
     "MHz",
     "100",
     {"2", ".", "5"},
     0,
     "2.5",
     {"index 0", "value"},
     "GHz"},
    {"frequency in its own unit",
     maker<vkFreqEdit>(),
     kFrequencyUnits,
     "MHz",
     "100",
     {"Back", "1"},
     1,
     "101",
     {"value"},
     "MHz"},
    {"time", maker<vkTimeEdit>(), kTimeUnits, "ms", "2.5", {"4", "0"}, 1, "40", {"index 1", "value"}, "\u00b5s"},
    // Without a combo every unit key is blank and confirms.
    {"time without combo", maker<vkTimeEdit>(), {}, "", "2.5", {"4", "0"}, 1, "40", {"value"}, ""},
    // Keys that are off do nothing.
    {"phase", maker<vkPhaseEdit>(), {}, "", "90", {"sign", "4", "5"}, 3, "45", {"value"}, ""},
    {"percent", maker<vkPercentEdit>(), {}, "", "50", {"7", ".", "5"}, 3, "7.5", {"value"}, ""},
    {"no units", maker<vkNoUnitsEdit>(), {}, "", "16", {"3", ".", "2"}, 3, "32", {"value"}, ""},
    {"IP", maker<vkIPEdit>(), {}, "", "10.0.0.5", {"Back", "6"}, 0, "10.0.0.6", {"value"}, ""},
    {"IP from scratch", maker<vkIPEdit>(), {}, "", "10.0.0.5", {"1", ".", ".", "2"}, 0, "1..2", {"value"}, ""},
};

TEST_F(KeypadEdits, AConfirmedEntryIsWrittenBackAndAnnounced)
{
    for (const Way way : {Way::Touch, Way::Click}) {
        for (const ConfirmCase& c : kConfirmCases) {
            const std::string trace = std::string(c.name) + " by " + wayName(way);
            makeEdit(c.make, c.comboUnits, c.comboUnit, c.text);
            const QMetaObject::Connection indexLog =
                QObject::connect(&m_combo, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                 [this](int index) { m_log << QString("index %1").arg(index); });
            openKeypad(way, [&](VirtKeyboard& keypad) {
                for (const char* key : c.keys) {
                    VKButton* pressed = QString(key) == "sign" ? keypad.signButton : keyLabelled(keypad, key);
                    ASSERT_NE(pressed, nullptr) << trace << " " << key;
                    pressKey(pressed, way);
                }
                pressKey(keypad.unitButtons[c.confirmKey], way);
                EXPECT_FALSE(keypad.escaped) << trace;
            });
            QObject::disconnect(indexLog);
            EXPECT_EQ(m_edit->text(), c.shown) << trace;
            EXPECT_EQ(m_log, c.log) << trace << ": " << m_log.join(", ").toStdString();
            EXPECT_EQ(m_combo.currentText(), QString::fromUtf8(c.comboAfter)) << trace;
            EXPECT_EQ(m_window.focusWidget(), &m_panel) << trace;
        }
    }
}

// A power is shown in dBm whatever unit it was typed in; a voltage not above zero brings the
// old text back with the toast and announces nothing.
TEST_F(KeypadEdits, PowerEditShowsDbmOrRestoresWithTheToast)
{
    const QString refused = "mV and " + kMicro + "V values must be greater than zero";
    const struct {
        std::vector<const char*> keys;
        QString unit;
        const char* shown;
        bool announced;
    } cases[] = {
        {{"1", "0", "0", "0"}, "mV", "13.0103", true},
        {{"0"}, kMicro + "V", "13.0103", false},
        {{"1", "0"}, "dB" + kMicro + "V", "-96.9897", true},
        {{"+/-", "2", ".", "5"}, "dBm", "-2.5000", true},
        {{"+/-"}, "dBm", "0.0000", true},  // "-" is no number: 0
        {{"Clear"}, "mV", "0.0000", false},
        {{"+/-", "5"}, kMicro + "V", "0.0000", false},
        {{"2"}, kMicro + "V", "-100.9691", true},
    };
    makeEdit(maker<vkPowerEdit>(), {}, "", "-10.0000");
    for (const Way way : {Way::Touch, Way::Click}) {
        for (const auto& c : cases) {
            const std::string trace = c.unit.toStdString() + " " + c.keys.front() + " by " + wayName(way);
            m_toast.hideImmediate();
            m_log.clear();
            openKeypad(way, [&](VirtKeyboard& keypad) {
                for (const char* key : c.keys) pressKey(keyLabelled(keypad, key), way);
                pressKey(keyLabelled(keypad, c.unit), way);
            });
            EXPECT_EQ(m_edit->text(), c.shown) << trace;
            EXPECT_EQ(m_log, c.announced ? QStringList{"value"} : QStringList{}) << trace;
            EXPECT_EQ(m_toast.isVisible(), !c.announced) << trace;
            if (!c.announced) {
                EXPECT_EQ(m_toast.text(), refused) << trace;
            }
        }
    }
}

// Without a toast on the window the refusal is only the old text coming back.
TEST(PowerEditAlone, RefusesWithoutAToast)
{
    QWidget window;
    window.resize(800, 480);
    vkPowerEdit edit(&window, nullptr, "Power");
    edit.setText("3.0000");
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int announced = 0;
    QObject::connect(&edit, &vkPowerEdit::valueChanged, [&announced] { ++announced; });
    onNextModal([](QWidget* modal) {
        auto& keypad = *qobject_cast<VirtKeyboard*>(modal);
        keyLabelled(keypad, "Clear")->click();
        keyLabelled(keypad, "mV")->click();
    });
    QTest::mouseClick(&edit, Qt::LeftButton);
    EXPECT_EQ(edit.text(), "3.0000");
    EXPECT_EQ(announced, 0);
}

TEST_F(KeypadEdits, ADisabledEditNeverOpens)
{
    makeEdit(maker<vkFreqEdit>(), kFrequencyUnits, "MHz", "100");
    m_edit->setEnabled(false);
    expectNoNewKeypad([this] {
        QTest::mouseClick(m_edit.get(), Qt::LeftButton);
        tap(m_edit.get());
    });
    EXPECT_TRUE(m_log.isEmpty());
    EXPECT_EQ(m_edit->text(), "100");
}

// A press or touch that reaches the edit while its keypad runs (a mouse press synthesised
// from the same touch, say) is consumed and opens nothing.
TEST_F(KeypadEdits, PressesWhileTheKeypadIsOpenAreConsumed)
{
    makeEdit(maker<vkPowerEdit>(), {}, "", "1.0000");
    openKeypad(Way::Touch, [this](VirtKeyboard& keypad) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QTouchEvent::TouchPoint point(0);
        point.setPos(QPointF(5, 5));
        point.setState(Qt::TouchPointPressed);
        QTouchEvent touch(QEvent::TouchBegin, touchDevice(), Qt::NoModifier, Qt::TouchPointPressed, {point});
        QTouchEvent empty(QEvent::TouchBegin, touchDevice(), Qt::NoModifier, Qt::TouchPointPressed, {});
        for (QEvent* event : std::initializer_list<QEvent*>{&press, &touch, &empty}) {
            bool consumed = false;
            expectNoNewKeypad([&] { consumed = QCoreApplication::sendEvent(m_edit.get(), event); }, &keypad);
            EXPECT_TRUE(consumed) << event->type();
            EXPECT_TRUE(event->isAccepted()) << event->type();
        }
        pressKey(keyLabelled(keypad, "Esc"), Way::Click);
    });
    // Closed again: the next press opens a keypad.
    openKeypad(Way::Click, [](VirtKeyboard& keypad) { keyLabelled(keypad, "dBm")->click(); });
    EXPECT_EQ(m_edit->text(), "1.0000");
    EXPECT_EQ(m_log, QStringList{"value"});
}

// The relay is the combo's first listener: it announces the index before the combo goes on to
// its text signals.
TEST(UnitCombo, ReannouncesEachIndexChangeFromTheCombosOwnSignal)
{
    ComboBox combo(nullptr);
    combo.addItems(kFrequencyUnits);
    QStringList log;
    QObject::connect(&combo, &ComboBox::indexChanged, [&log, &combo](int index) {
        log << QString("indexChanged %1 at %2").arg(index).arg(combo.currentIndex());
    });
    QObject::connect(&combo, &QComboBox::currentTextChanged, [&log](const QString& text) { log << text; });
    combo.setCurrentIndex(2);
    combo.setCurrentText("GHz");
    combo.setCurrentIndex(0);  // no change, no signal
    EXPECT_EQ(log, QStringList({"indexChanged 2 at 2", "KHz", "indexChanged 0 at 0", "GHz"}));
    combo.blockSignals(true);
    combo.setCurrentIndex(1);
    EXPECT_EQ(log.size(), 4);
}

}  // namespace
