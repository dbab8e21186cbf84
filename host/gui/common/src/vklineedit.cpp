/*
 * Line edits that open the on-screen keypad when pressed, one subclass per kind of value.
 * KeypadLineEdit::event runs the keypad modally and asks the subclass, in order, for keypadUnit to
 * start the keypad with, setUpKeypad to label and enable its keys, and, unless Esc was pressed,
 * complete to turn the confirmed entry into the edit's text; valueChanged follows only when
 * complete returns true. Frequency and time edits mirror their unit combo box, power converts the
 * entry to dBm, and ComboBox re-emits index changes as indexChanged.
 */
#include "gui_common/vklineedit.h"

#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vkeyboard.h"

#include <QEvent>
#include <QFocusEvent>
#include <QPointer>

#include <algorithm>

namespace OrvakElec {
namespace HandheldGui {

namespace {

const QString kEnter = QStringLiteral("Enter");
const QString kNotAboveZero = QStringLiteral("mV and \u00b5V values must be greater than zero");

// Numbers here have no sign.
void withoutSign(VirtKeyboard& keypad)
{
    // The sign key is disabled and blanked rather than hidden, so the grid keeps its shape.
    keypad.signButton->setEnabled(false);
    keypad.signButton->setText(QString());
}

// The bottom unit key "Enter" confirms; the other three are off.
void enterKeyOnly(VirtKeyboard& keypad)
{
    // Confirming through this key sets selectedUnit to "Enter", which the edits using it do not
    // read back.
    keypad.setUnitsButtons(3, kEnter);
    keypad.unitButtons[3]->setEnabled(true);
    for (int index = 0; index < 3; ++index) keypad.unitButtons[index]->setEnabled(false);
    withoutSign(keypad);
    keypad.setHighliteButton(3);
}

// The main window's toast; only the main window owns one.
ToastOverlay* windowToast(const QWidget* edit)
{
    // Only direct children of the top-level window are searched; with none found there is no toast
    // and a failure shows nothing.
    return edit->window()->findChild<ToastOverlay*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

KeypadLineEdit::KeypadLineEdit(QWidget* parent, QComboBox* combo, const QString& title)
    : QLineEdit(parent), m_combo(combo), m_title(title)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

KeypadLineEdit::~KeypadLineEdit() = default;

bool KeypadLineEdit::event(QEvent* event)
{
    // Only a mouse press or the start of a touch opens the keypad; all other events, and every
    // event while disabled, go to QLineEdit.
    const bool opens = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin;
    if (!isEnabled() || !opens) return QLineEdit::event(event);
    event->accept();
    // A second press of the same touch, or any press while the keypad runs, opens nothing.
    if (m_open) return true;
    m_open = true;

    // The old text is kept so a failed completion can restore it, since confirming already copies
    // the raw entry into this edit.
    const QString before = text();
    VirtKeyboard keypad(window(), keypadUnit(), m_title, keypadText());
    setUpKeypad(keypad);
    keypad.setLineEdit(this);
    // exec() runs a nested event loop in which this edit can be deleted; the QPointer tells
    // whether it survived.
    QPointer<KeypadLineEdit> self(this);
    keypad.exec();
    // The screen may have gone while the keypad ran.
    if (self.isNull()) return true;
    // After Esc completion is skipped and the text stays as before, since the keypad copies
    // nothing on Esc.
    if (!keypad.escaped && complete(keypad, before)) emit valueChanged();
    // Checked again because valueChanged handlers may have deleted this edit.
    if (self.isNull()) return true;
    clearFocus();
    if (parentWidget() != nullptr) parentWidget()->setFocus(Qt::OtherFocusReason);
    m_open = false;
    return true;
}

void KeypadLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
}

bool KeypadLineEdit::complete(VirtKeyboard&, const QString&)
{
    return true;
}

void KeypadLineEdit::offerComboUnits(VirtKeyboard& keypad) const
{
    // Only as many combo items as there are unit keys are offered; the current index is marked,
    // and an empty combo's −1 is ignored by setHighliteButton.
    const int count = std::min(m_combo->count(), static_cast<int>(keypad.unitButtons.size()));
    for (int index = 0; index < count; ++index) keypad.setUnitsButtons(index, m_combo->itemText(index));
    keypad.setHighliteButton(m_combo->currentIndex());
}

void KeypadLineEdit::takeComboUnit(const VirtKeyboard& keypad) const
{
    // The combo's own change handlers run before valueChanged().
    const int index = m_combo->findText(keypad.selectedUnit->text());
    // Exact text match; with no match the combo keeps its index.
    if (index >= 0) m_combo->setCurrentIndex(index);
}

vkFreqEdit::~vkFreqEdit() = default;

QString vkFreqEdit::keypadUnit() const
{
    // Without a combo the keypad starts with no unit, which gives it the numeric validator.
    return m_combo != nullptr ? m_combo->currentText() : QString();
}

void vkFreqEdit::setUpKeypad(VirtKeyboard& keypad)
{
    if (m_combo != nullptr) offerComboUnits(keypad);
    withoutSign(keypad);
}

bool vkFreqEdit::complete(VirtKeyboard& keypad, const QString&)
{
    if (m_combo != nullptr) takeComboUnit(keypad);
    return true;
}

vkTimeEdit::~vkTimeEdit() = default;

QString vkTimeEdit::keypadUnit() const
{
    return m_combo != nullptr ? m_combo->currentText() : QStringLiteral("s");
}

void vkTimeEdit::setUpKeypad(VirtKeyboard& keypad)
{
    withoutSign(keypad);
    if (m_combo != nullptr) offerComboUnits(keypad);
}

bool vkTimeEdit::complete(VirtKeyboard& keypad, const QString&)
{
    if (m_combo != nullptr) takeComboUnit(keypad);
    return true;
}

vkPowerEdit::~vkPowerEdit() = default;

QString vkPowerEdit::keypadUnit() const
{
    return QStringLiteral("dBm");
}

void vkPowerEdit::setUpKeypad(VirtKeyboard& keypad)
{
    // The sign key stays usable here, since dBm and dBµV entries can be negative; dBm is marked to
    // match keypadUnit.
    keypad.setWindowTitle(m_title);
    const QString units[] = {QStringLiteral("dB\u00b5V"), QStringLiteral("\u00b5V"), QStringLiteral("mV"),
                             QStringLiteral("dBm")};
    for (int index = 0; index < 4; ++index) {
        keypad.unitButtons[index]->setEnabled(true);
        keypad.setUnitsButtons(index, units[index]);
    }
    keypad.setHighliteButton(3);
}

bool vkPowerEdit::complete(VirtKeyboard& keypad, const QString& before)
{
    double value = 0;
    parseDouble(keypad.inputEdit->text(), value);  // 0 when the entry is no number
    double dbm = 0;
    // The unit key pressed last decides the conversion: "1" with mV and "60" with dBµV both become
    // "-46.9897"; µV or mV at 0 or below fails.
    if (powerToDbm(value, keypad.selectedUnit->text().toStdString(), dbm)) {
        setText(QString::number(dbm, 'f', 4));
        return true;
    }
    // Restoring the old text undoes the raw entry the keypad copied in, and returning false
    // suppresses valueChanged.
    setText(before);
    if (ToastOverlay* toast = windowToast(this)) toast->showMessage(kNotAboveZero, 0);
    return false;
}

vkPhaseEdit::~vkPhaseEdit() = default;

QString vkPhaseEdit::keypadUnit() const
{
    return QStringLiteral("deg");
}

void vkPhaseEdit::setUpKeypad(VirtKeyboard& keypad)
{
    enterKeyOnly(keypad);
}

vkPercentEdit::~vkPercentEdit() = default;

QString vkPercentEdit::keypadUnit() const
{
    return QStringLiteral("%");
}

void vkPercentEdit::setUpKeypad(VirtKeyboard& keypad)
{
    enterKeyOnly(keypad);
}

vkNoUnitsEdit::~vkNoUnitsEdit() = default;

QString vkNoUnitsEdit::keypadUnit() const
{
    return QStringLiteral("us");
}

void vkNoUnitsEdit::setUpKeypad(VirtKeyboard& keypad)
{
    enterKeyOnly(keypad);
    keypad.dotButton->setEnabled(false);  // whole numbers only
}

vkIPEdit::~vkIPEdit() = default;

QString vkIPEdit::keypadUnit() const
{
    return QStringLiteral("IP");
}

void vkIPEdit::setUpKeypad(VirtKeyboard& keypad)
{
    // keypadUnit "IP" already gave the keypad its address validator and dot rule; here only the
    // first unit key is left to confirm.
    keypad.setUnitsButtons(0, QStringLiteral("ENTER"));
    for (int index = 1; index < 4; ++index) keypad.unitButtons[index]->setEnabled(false);
    withoutSign(keypad);
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent)
{
    // String-based connection; index_changed re-emits the index as indexChanged.
    connect(this, SIGNAL(currentIndexChanged(int)), this, SLOT(index_changed(int)));
}

ComboBox::~ComboBox() = default;

void ComboBox::index_changed(int idx)
{
    emit indexChanged(idx);
}

}  // namespace HandheldGui
}  // namespace OrvakElec
