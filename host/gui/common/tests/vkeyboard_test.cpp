// The on-screen keypad: its editing rules as tables of key sequences (on the text model and,
// by touch and by click, on the keypad itself), its keys and layout, how it ends, where it
// stands and how it follows a finger.
#include "gui_common/keypad_entry.h"
#include "gui_common/vkeyboard.h"
#include "keypad_keys.h"
#include "vkeyboard_style.h"

#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTouchEvent>
#include <QtTest/QTest>

#include <functional>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace keypad_keys;
using OrvakElec::HandheldGui::EntryField;
using OrvakElec::HandheldGui::KeypadEntry;
using OrvakElec::HandheldGui::VirtKeyboard;
using OrvakElec::HandheldGui::VKButton;

// The field as a text: "[x]" around the selected character, else "|" at the cursor.
QString render(const EntryField& field)
{
    QString shown = field.text;
    if (field.selectionLength > 0) {
        shown.insert(field.selectionStart + field.selectionLength, QLatin1Char(']'));
        shown.insert(field.selectionStart, QLatin1Char('['));
    } else {
        shown.insert(field.cursor, QLatin1Char('|'));
    }
    return shown;
}

EntryField fieldOf(const QLineEdit& edit)
{
    EntryField field{edit.text(), edit.cursorPosition()};
    if (edit.hasSelectedText()) {
        field.selectionStart = edit.selectionStart();
        field.selectionLength = edit.selectedText().size();
    }
    return field;
}

struct KeyCase {
    const char* opened;  // the text the keypad opens on
    bool address;        // dotted-quad entry
    std::vector<const char*> keys;
    const char* shown;
};

const KeyCase kKeyCases[] = {
    // The first key replaces the value; Back keeps it for editing.
    {"12.5", false, {"7"}, "7|"},
    {"12.5", false, {"Back", "7"}, "12.7|"},
    {"12.5", false, {"Back"}, "12.|"},
    {"12", false, {"+/-"}, "-|"},
    {"", false, {"+/-", ".", "5"}, "-0.5|"},
    {"", false, {".", "5"}, "0.5|"},
    // The point moves instead of doubling.
    {"3", false, {"1", ".", "2", "5", "."}, "125.|"},
    {"1.25", false, {"<<", "."}, "12.[5]"},
    // Addresses: the point appends up to three points and keeps the text.
    {"192.168.0", true, {"."}, "192.168.0.|"},
    {"192.168.0", true, {".", "."}, "192.168.0.|"},
    {"192.168.0", true, {".", "1", "."}, "192.168.0.1|"},
    {"192.168", true, {".", ".", "1", "0"}, "192.168..10|"},
    {"", true, {"."}, "0.|"},
    {"10.0.0.1", true, {"5"}, "5|"},
    // Arrows select a neighbour and stop at either end.
    {"123", false, {"<<"}, "1[2]3"},
    {"123", false, {"<<", "<<"}, "[1]23"},
    {"123", false, {"<<", "<<", "<<"}, "[1]23"},
    {"123", false, {">>"}, "12[3]"},
    {"123", false, {">>", ">>"}, "12[3]"},
    {"123", false, {"<<", "<<", ">>"}, "1[2]3"},
    {"", false, {"<<"}, "|"},
    {"", false, {">>"}, "|"},
    // Overwrite mode: a digit replaces the selected character and the selection moves on.
    {"123", false, {"<<", "<<", "9"}, "9[2]3"},
    {"123", false, {"<<", "<<", "9", "8", "7"}, "987|"},
    // Back in overwrite mode deletes and moves left; at position 0 nothing stays selected.
    {"123", false, {"<<", "Back"}, "[1]3"},
    {"123", false, {"<<", "Back", "Back"}, "|3"},
    {"123", false, {"<<", "Back", "Back", "Back"}, "|"},
    {"", false, {"Back"}, "|"},
    // The sign keeps a selection on its character.
    {"12.5", false, {"<<", "+/-"}, "-12[.]5"},
    {"12.5", false, {"<<", "+/-", "+/-"}, "12[.]5"},
    {"-5", false, {"<<", "+/-"}, "[5]"},
    {"12", false, {"Back", "+/-"}, "-1|"},
    // No second zero before the point of a "0..." number.
    {"-0.5", false, {"<<", "<<", "<<", "0"}, "[-]0.5"},
    {"-1.5", false, {"<<", "<<", "<<", "0"}, "0[1].5"},
    {"0.5", false, {"<<", "<<", "0"}, "0[.]5"},
    {"0.5", false, {"Back", "0"}, "0.0|"},
    // Clear empties the field; the next digit starts a number.
    {"12.5", false, {"Back", "Clear"}, "|"},
    {"12.5", false, {"Clear", "7"}, "7|"},
};

std::string describe(const KeyCase& c)
{
    std::string text = std::string("\"") + c.opened + "\"" + (c.address ? " IP" : "");
    for (const char* key : c.keys) text += std::string(" ") + key;
    return text;
}

// One key on the model, as the keypad runs it: the field is written only when the key acts.
void pressOnModel(KeypadEntry& entry, EntryField& field, const QString& key, bool address)
{
    const std::function<bool(EntryField&)> rule = [&]() -> std::function<bool(EntryField&)> {
        if (key == "Back") return [&entry](EntryField& f) { return entry.back(f); };
        if (key == "Clear") return [&entry](EntryField& f) { return entry.clear(f); };
        if (key == "<<") return [&entry](EntryField& f) { return entry.left(f); };
        if (key == ">>") return [&entry](EntryField& f) { return entry.right(f); };
        if (key == "+/-") return [&entry](EntryField& f) { return entry.sign(f); };
        if (key == "." && address) return [&entry](EntryField& f) { return entry.addressPoint(f); };
        return [&entry, key](EntryField& f) { return entry.digit(f, key.at(0)); };
    }();
    EntryField next = field;
    if (rule(next)) field = next;
}

// The dialog opens with the whole text selected or with the cursor at its end (as it got the
// focus); both act the same.
TEST(KeypadEntryRules, KeySequences)
{
    for (const bool selectedAll : {false, true}) {
        for (const KeyCase& c : kKeyCases) {
            KeypadEntry entry;
            const int length = static_cast<int>(qstrlen(c.opened));
            EntryField field{c.opened, length, 0, selectedAll ? length : 0};
            for (const char* key : c.keys) pressOnModel(entry, field, key, c.address);
            EXPECT_EQ(render(field), QString::fromUtf8(c.shown)) << describe(c) << (selectedAll ? " all selected" : "");
        }
    }
}

TEST(KeypadEntryRules, OnlyReplacingKeysAndEditingKeysEndTheReplaceRule)
{
    const struct {
        const char* key;
        bool address;
        bool replacesAfter;
    } cases[] = {
        {"Clear", false, true}, {"Back", false, false}, {"<<", false, false},  {">>", false, false},
        {".", true, false},     {".", false, false},    {"+/-", false, false}, {"4", false, false},
    };
    for (const auto& c : cases) {
        KeypadEntry entry;
        EXPECT_TRUE(entry.replacesNext());
        EntryField field{"12.5", 4};
        pressOnModel(entry, field, c.key, c.address);
        EXPECT_EQ(entry.replacesNext(), c.replacesAfter) << c.key << (c.address ? " IP" : "");
    }
}

// One selected character is overwritten wherever the cursor stands; a longer selection or one
// outside the text counts as none.
TEST(KeypadEntryRules, OddSelectionsStayInsideTheText)
{
    const struct {
        EntryField field;
        const char* key;
        const char* shown;
    } cases[] = {
        {{"1234", 1, 1, 1}, "9", "19[3]4"}, {{"1234", 3, 1, 2}, "9", "12349|"}, {{"1234", 3, 1, 2}, "Back", "123|"},
        {{"12", 2, 5, 1}, "7", "127|"},     {{"-12", 9}, "+/-", "12|"},         {{"12", -3}, "<<", "[1]2"},
    };
    for (const auto& c : cases) {
        KeypadEntry entry;
        EntryField opened{"5", 1};
        entry.back(opened);  // keeps the text for editing
        EntryField field = c.field;
        pressOnModel(entry, field, c.key, false);
        EXPECT_EQ(render(field), QString::fromUtf8(c.shown)) << render(c.field).toStdString() << " " << c.key;
    }
}

// A keypad shown on its own, as a caller that does not run exec() sees it.
struct ShownKeypad {
    ShownKeypad(const QString& unit, const QString& text, QWidget* anchor = nullptr)
        : keypad(anchor, unit, QStringLiteral("CW frequency"), text)
    {
        // Touches reach only what lies on the 800 x 600 test screen.
        if (anchor == nullptr) keypad.move(0, 0);
        keypad.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&keypad));
    }

    void press(const QString& label, Way way)
    {
        VKButton* key = keyLabelled(keypad, label);
        ASSERT_NE(key, nullptr) << label.toStdString();
        pressKey(key, way);
    }

    VirtKeyboard keypad;
};

TEST(KeypadKeys, FollowTheEditingRulesByTouchAndByClick)
{
    for (const Way way : {Way::Touch, Way::Click}) {
        for (const KeyCase& c : kKeyCases) {
            ShownKeypad shown(c.address ? "IP" : "MHz", c.opened);
            for (const char* key : c.keys) shown.press(key, way);
            EXPECT_EQ(render(fieldOf(*shown.keypad.inputEdit)), QString::fromUtf8(c.shown))
                << describe(c) << " by " << wayName(way);
        }
    }
}

TEST(KeypadKeys, SelectionLengthCountsTheSelectedCharacters)
{
    ShownKeypad shown("MHz", "12.5");
    shown.press("Back", Way::Click);
    EXPECT_EQ(shown.keypad.selectionLength(), 0);
    shown.press("<<", Way::Click);
    EXPECT_EQ(shown.keypad.selectionLength(), 1);
    shown.keypad.inputEdit->setSelection(0, 3);
    EXPECT_EQ(shown.keypad.selectionLength(), 3);
}

// The key table: label, size, and where it stands next to its neighbours.
TEST(KeypadLayout, KeysStandInTheirCellsAtTheirSizes)
{
    ShownKeypad shown("MHz", "");
    VirtKeyboard& keypad = shown.keypad;
    const struct {
        const char* label;
        int row;
        int column;  // of 12
        QSize size;
    } cases[] = {
        {"1", 0, 0, {120, 60}},    {"2", 0, 3, {120, 60}},   {"3", 0, 6, {120, 60}},     {"4", 1, 0, {120, 60}},
        {"5", 1, 3, {120, 60}},    {"6", 1, 6, {120, 60}},   {"7", 2, 0, {120, 60}},     {"8", 2, 3, {120, 60}},
        {"9", 2, 6, {120, 60}},    {".", 3, 0, {120, 60}},   {"0", 3, 3, {120, 60}},     {"+/-", 3, 6, {120, 60}},
        {"Back", 4, 0, {164, 60}}, {"Esc", 4, 4, {164, 60}}, {"Clear", 4, 8, {164, 60}}, {"<<", 5, 0, {252, 60}},
        {">>", 5, 6, {252, 60}},
    };
    const QPoint origin = keyLabelled(keypad, "1")->pos();
    for (const auto& c : cases) {
        VKButton* key = keyLabelled(keypad, c.label);
        ASSERT_NE(key, nullptr) << c.label;
        EXPECT_EQ(key->size(), c.size) << c.label;
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus) << c.label;
        EXPECT_TRUE(key->testAttribute(Qt::WA_AcceptTouchEvents)) << c.label;
        EXPECT_EQ(key->styleSheet(), VK_BN_STYLE) << c.label;
        // Rows are at least a key high apart; a column of 12 is a quarter of a digit key.
        EXPECT_GE(key->y() - origin.y(), c.row * 60) << c.label;
        EXPECT_LT(key->y() - origin.y(), c.row * 60 + 60 + c.row * 20) << c.label;
        EXPECT_GE(key->x() - origin.x(), c.column * 40) << c.label;
        EXPECT_LT(key->x() - origin.x(), c.column * 40 + 40 + c.column * 10) << c.label;
    }
    for (int unit = 0; unit < 4; ++unit) {
        VKButton* key = keypad.unitButtons[unit];
        EXPECT_TRUE(key->text().isEmpty());
        EXPECT_EQ(key->size(), QSize(120, 60));
        EXPECT_EQ(key->y(), keyLabelled(keypad, QString::number(3 * unit + 1 > 9 ? 0 : 3 * unit + 1))->y());
        EXPECT_GT(key->x(), keyLabelled(keypad, "3")->x() + 120);
    }
    EXPECT_EQ(keypad.dotButton, keyLabelled(keypad, "."));
    EXPECT_EQ(keypad.signButton, keyLabelled(keypad, "+/-"));
    EXPECT_EQ(keyLabelled(keypad, "6")->objectName(), "Button6");
    auto* enter = keypad.findChild<VKButton*>("enterButton");
    ASSERT_NE(enter, nullptr);
    EXPECT_EQ(enter->text(), "Enter");
    EXPECT_FALSE(enter->isVisible());
    EXPECT_FALSE(keypad.selectedUnit->isVisible());
    EXPECT_EQ(keypad.findChildren<VKButton*>().size(), 23);  // 21 keys, Enter and the unit holder
}

TEST(KeypadLayout, IsAFramelessModalDialogWithTitleAndEntryField)
{
    ShownKeypad shown("MHz", "12.5");
    VirtKeyboard& keypad = shown.keypad;
    EXPECT_EQ(keypad.windowTitle(), "CW frequency");
    EXPECT_FALSE(keypad.windowIcon().isNull());
    EXPECT_EQ(keypad.windowFlags(), Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    EXPECT_EQ(keypad.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(keypad.testAttribute(Qt::WA_AcceptTouchEvents));
    EXPECT_EQ(keypad.styleSheet(), VK_DLG_STYLE);
    EXPECT_EQ(keypad.parentWidget(), nullptr);
    EXPECT_EQ(keypad.sizePolicy(), QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));

    auto* title = keypad.findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "CW frequency");
    EXPECT_EQ(title->styleSheet(), TITLE_STYLE);
    EXPECT_LT(title->y(), keypad.inputEdit->y());
    EXPECT_LT(keypad.inputEdit->y(), keyLabelled(keypad, "1")->y());

    EXPECT_EQ(keypad.inputEdit->text(), "12.5");
    EXPECT_EQ(keypad.inputEdit->styleSheet(),
              "       QLineEdit{ color: rgb(0, 0, 0); background-color: rgb(255, 255, 255); "
              "font-family:'Segoe UI';font-weight:regular;font-size:42px;}");
    EXPECT_EQ(keypad.focusProxy(), keypad.inputEdit);
    EXPECT_EQ(keypad.focusWidget(), keypad.inputEdit);
    EXPECT_EQ(keypad.selectedUnit->text(), "MHz");
    EXPECT_FALSE(keypad.escaped);
    EXPECT_EQ(keypad.minimumSize(), keypad.maximumSize());
}

TEST(KeypadLayout, NumericEntryOrDottedQuadsForTypedText)
{
    const struct {
        const char* unit;
        const char* typed;
        QValidator::State state;
    } cases[] = {
        {"MHz", "-12.5", QValidator::Acceptable},
        {"MHz", "1.2.3", QValidator::Invalid},
        {"MHz", "1e3", QValidator::Invalid},
        {"IP", "192.168.0.10", QValidator::Acceptable},
        {"IP", "192.168.0.256", QValidator::Invalid},
        {"IP", "192.168", QValidator::Intermediate},
        {"IP", "-1", QValidator::Invalid},
    };
    for (const auto& c : cases) {
        ShownKeypad shown(c.unit, "");
        const QValidator* validator = shown.keypad.inputEdit->validator();
        ASSERT_NE(validator, nullptr) << c.unit;
        QString text = c.typed;
        int at = text.size();
        EXPECT_EQ(validator->validate(text, at), c.state) << c.unit << " " << c.typed;
    }
    ShownKeypad numeric("MHz", "");
    numeric.keypad.setIPMask();
    QString address = "10.0.0.1";
    int at = 0;
    EXPECT_EQ(numeric.keypad.inputEdit->validator()->validate(address, at), QValidator::Acceptable);
}

TEST(KeypadUnitKeys, LabelsAndTheHighlightFollowTheirIndex)
{
    ShownKeypad shown("MHz", "");
    VirtKeyboard& keypad = shown.keypad;
    for (int index : {-1, 4}) {
        keypad.setUnitsButtons(index, "GHz");
        keypad.setHighliteButton(index);
    }
    for (VKButton* key : keypad.unitButtons) {
        EXPECT_TRUE(key->text().isEmpty());
        EXPECT_EQ(key->styleSheet(), VK_BN_STYLE);
    }
    keypad.setUnitsButtons(2, "KHz");
    keypad.setHighliteButton(2);
    EXPECT_EQ(keypad.unitButtons[2]->text(), "KHz");
    EXPECT_EQ(keypad.unitButtons[2]->styleSheet(), VK_BN_SEL_STYLE);
    // A press lifts the highlight as any key's release does.
    QTest::mousePress(keypad.unitButtons[1], Qt::LeftButton);
    EXPECT_EQ(keypad.unitButtons[1]->styleSheet(), PRESSED_VK_BN_STYLE);
    QTest::mouseRelease(keypad.unitButtons[1], Qt::LeftButton);
    EXPECT_EQ(keypad.unitButtons[1]->styleSheet(), VK_BN_STYLE);
}

// How the keypad ends: a labelled unit key names its unit, a blank one keeps the given unit,
// Esc writes nothing.
// A disabled key is drawn grey on grey, so it does not look like a key that acts; the marked
// unit key too.
TEST(KeypadUnitKeys, DisabledKeysAreDrawnDisabled)
{
    VirtKeyboard keypad(nullptr, QStringLiteral("MHz"), QStringLiteral("title"), QString());
    keypad.setUnitsButtons(0, QStringLiteral("GHz"));
    keypad.setUnitsButtons(1, QStringLiteral("MHz"));
    keypad.setHighliteButton(1);
    keypad.show();
    ASSERT_TRUE(waitFor([&] { return keypad.isVisible(); }));
    const auto background = [](QWidget* key) { return key->grab().toImage().pixelColor(6, key->height() / 2); };
    for (VKButton* key : {keypad.unitButtons[0], keypad.unitButtons[1]}) {
        SCOPED_TRACE(key->text().toStdString());
        const QColor enabled = background(key);
        key->setEnabled(false);
        const QColor disabled = background(key);
        EXPECT_NE(disabled, enabled);
        EXPECT_EQ(disabled, QColor(220, 220, 220));
        key->setEnabled(true);
        EXPECT_EQ(background(key), enabled);
    }
}

TEST(KeypadEnds, UnitKeysConfirmAndEscLeavesTheTarget)
{
    const struct {
        const char* key;  // a unit key's index, or "Esc"
        int unitKey;
        const char* unit;
        bool escaped;
        const char* target;
    } cases[] = {
        {"MHz", 1, "MHz", false, "25"},
        {"", 3, "KHz", false, "25"},
        {"Esc", -1, "KHz", true, "7.5"},
    };
    for (const Way way : {Way::Touch, Way::Click}) {
        for (const auto& c : cases) {
            QLineEdit target("7.5");
            VirtKeyboard keypad(nullptr, "KHz", "Offset", "ignored");
            keypad.move(0, 0);  // on the test screen
            keypad.setUnitsButtons(0, "GHz");
            keypad.setUnitsButtons(1, "MHz");
            keypad.setLineEdit(&target);
            EXPECT_EQ(keypad.inputEdit->text(), "7.5");
            onNextModal([&](QWidget* modal) {
                ASSERT_EQ(modal, &keypad);
                pressKey(keyLabelled(keypad, "2"), way);
                pressKey(keyLabelled(keypad, "5"), way);
                pressKey(c.unitKey >= 0 ? keypad.unitButtons[c.unitKey] : keyLabelled(keypad, "Esc"), way);
                if (keypad.isVisible()) {
                    ADD_FAILURE() << "the keypad stayed open";
                    keypad.done(-2);
                }
            });
            const int result = keypad.exec();
            const std::string trace = std::string(c.key) + " by " + wayName(way);
            EXPECT_EQ(result, c.escaped ? QDialog::Rejected : QDialog::Accepted) << trace;
            EXPECT_EQ(keypad.escaped, c.escaped) << trace;
            EXPECT_EQ(keypad.selectedUnit->text(), c.unit) << trace;
            EXPECT_EQ(target.text(), c.target) << trace;
            EXPECT_EQ(keypad.inputEdit->text(), "25") << trace;
        }
    }
}

TEST(KeypadEnds, TheHiddenEnterKeyConfirmsWithoutATarget)
{
    VirtKeyboard keypad(nullptr, "deg", "Phase", "90");
    onNextModal([&keypad](QWidget*) { keypad.findChild<VKButton*>("enterButton")->click(); });
    EXPECT_EQ(keypad.exec(), QDialog::Accepted);
    EXPECT_FALSE(keypad.escaped);
    EXPECT_EQ(keypad.selectedUnit->text(), "deg");
    EXPECT_EQ(keypad.inputEdit->text(), "90");
}

TEST(KeypadPlace, WithoutAnAnchorAt200By230AtItsLayoutSize)
{
    VirtKeyboard keypad(nullptr, "MHz", "Frequency", "1");
    EXPECT_EQ(keypad.pos(), QPoint(200, 230));
    EXPECT_EQ(keypad.size(), keypad.sizeHint());
    EXPECT_EQ(keypad.minimumSize(), keypad.sizeHint());
    EXPECT_EQ(keypad.maximumSize(), keypad.sizeHint());
    keypad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&keypad));
    EXPECT_EQ(keypad.geometry(), QRect(QPoint(200, 230), keypad.sizeHint()));
}

TEST(KeypadPlace, CentredOnTheAnchorsWindow)
{
    QWidget window;
    window.setGeometry(0, 0, 1280, 800);
    QWidget panel(&window);
    panel.setGeometry(900, 600, 300, 100);
    QLineEdit field(&panel);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    VirtKeyboard keypad(&field, "MHz", "Frequency", "1");
    const QSize size = keypad.sizeHint();
    EXPECT_EQ(keypad.size(), size);
    // The window's client area: the test platform draws a frame around it.
    const QPoint corner = window.geometry().topLeft();
    EXPECT_EQ(keypad.pos(), corner + QPoint((1280 - size.width()) / 2, (800 - size.height()) / 2));
}

// A touch the keypad gets itself (not on a key): it finds the key under the finger and clicks
// it only when the finger lifts on the same key.
class KeypadTouch : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_shown.keypad.setUnitsButtons(0, "GHz");
        m_shown.keypad.signButton->setEnabled(false);
    }

    // Sends one touch event with a point at `label`'s centre (none when empty) to the keypad.
    bool touch(QEvent::Type type, const char* label)
    {
        QList<QTouchEvent::TouchPoint> points;
        if (label != nullptr) {
            VKButton* key = keyLabelled(m_shown.keypad, label);
            EXPECT_NE(key, nullptr) << label;
            QTouchEvent::TouchPoint point(0);
            const QPointF at = QPointF(key->geometry().center()) + QPointF(0.4, -0.4);
            point.setPos(at);
            point.setScreenPos(m_shown.keypad.mapToGlobal(at.toPoint()));
            point.setState(type == QEvent::TouchBegin ? Qt::TouchPointPressed
                           : type == QEvent::TouchEnd ? Qt::TouchPointReleased
                                                      : Qt::TouchPointMoved);
            points.append(point);
        }
        const Qt::TouchPointStates states = points.isEmpty() ? Qt::TouchPointStates() : points.first().state();
        QTouchEvent event(type, touchDevice(), Qt::NoModifier, states, points);
        event.ignore();
        const bool consumed = QCoreApplication::sendEvent(&m_shown.keypad, &event);
        EXPECT_TRUE(event.isAccepted());
        return consumed;
    }

    VKButton* key(const char* label) { return keyLabelled(m_shown.keypad, label); }
    QString entry() const { return m_shown.keypad.inputEdit->text(); }

    ShownKeypad m_shown{"MHz", "12"};
};

TEST_F(KeypadTouch, LiftingOnTheSameKeyClicksIt)
{
    EXPECT_TRUE(touch(QEvent::TouchBegin, "7"));
    EXPECT_TRUE(key("7")->isDown());
    EXPECT_EQ(key("7")->styleSheet(), PRESSED_VK_BN_STYLE);
    EXPECT_TRUE(touch(QEvent::TouchUpdate, "7"));
    EXPECT_TRUE(key("7")->isDown());
    EXPECT_TRUE(touch(QEvent::TouchEnd, "7"));
    EXPECT_FALSE(key("7")->isDown());
    EXPECT_EQ(key("7")->styleSheet(), VK_BN_STYLE);
    EXPECT_EQ(entry(), "7");
}

TEST_F(KeypadTouch, SlidingOffAKeyCancelsIt)
{
    EXPECT_TRUE(touch(QEvent::TouchBegin, "7"));
    EXPECT_TRUE(touch(QEvent::TouchUpdate, "8"));
    EXPECT_FALSE(key("7")->isDown());
    EXPECT_EQ(key("7")->styleSheet(), VK_BN_STYLE);
    EXPECT_FALSE(key("8")->isDown());
    EXPECT_TRUE(touch(QEvent::TouchUpdate, "7"));  // coming back does not take it up again
    EXPECT_FALSE(key("7")->isDown());
    EXPECT_TRUE(touch(QEvent::TouchEnd, "7"));
    EXPECT_EQ(entry(), "12");
    // Lifting on another key than the one touched clicks neither.
    EXPECT_TRUE(touch(QEvent::TouchBegin, "7"));
    EXPECT_TRUE(touch(QEvent::TouchEnd, "8"));
    EXPECT_FALSE(key("7")->isDown());
    EXPECT_EQ(entry(), "12");
}

TEST_F(KeypadTouch, TouchesWithoutPointsOrOnADisabledKeyDoNothing)
{
    for (const QEvent::Type type : {QEvent::TouchBegin, QEvent::TouchUpdate, QEvent::TouchEnd})
        EXPECT_TRUE(touch(type, nullptr));
    EXPECT_TRUE(touch(QEvent::TouchBegin, nullptr));
    EXPECT_TRUE(touch(QEvent::TouchEnd, "7"));
    EXPECT_EQ(entry(), "12");
    EXPECT_TRUE(touch(QEvent::TouchBegin, "+/-"));
    EXPECT_FALSE(m_shown.keypad.signButton->isDown());
    EXPECT_TRUE(touch(QEvent::TouchEnd, "+/-"));
    EXPECT_EQ(entry(), "12");
}

// Touches routed by the system land on the key itself, which acts when the finger lifts.
TEST_F(KeypadTouch, AKeyTouchedDirectlyActsOnItsRelease)
{
    QTest::touchEvent(&m_shown.keypad, touchDevice()).press(0, key("7")->geometry().center(), &m_shown.keypad);
    EXPECT_TRUE(key("7")->isDown());
    EXPECT_EQ(key("7")->styleSheet(), PRESSED_VK_BN_STYLE);
    EXPECT_EQ(entry(), "12");
    QTest::touchEvent(&m_shown.keypad, touchDevice()).release(0, key("7")->geometry().center(), &m_shown.keypad);
    EXPECT_FALSE(key("7")->isDown());
    EXPECT_EQ(entry(), "7");
    // A disabled key stays out of it.
    tap(m_shown.keypad.signButton);
    EXPECT_EQ(entry(), "7");
}

TEST_F(KeypadTouch, MinimisingIsRefused)
{
    m_shown.keypad.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(waitFor([this] { return !(m_shown.keypad.windowState() & Qt::WindowMinimized); }));
    EXPECT_TRUE(m_shown.keypad.isVisible());
}

}  // namespace
