/*
 * An on-screen numeric keypad dialog and its touch-aware keys. VKButton swaps style sheets while
 * held and turns a touch press and lift into a click. VirtKeyboard lays the keys out on a
 * 12-column grid, keeps the typed text in inputEdit, and routes each editing key through edit(),
 * which hands a snapshot of text, cursor and selection to a rule of m_entry and writes the result
 * back. A unit key records its label in the hidden selectedUnit and confirms, copying the text to
 * the line edit given by setLineEdit; Esc sets escaped and rejects. The unit passed in picks the
 * validator: "IP" gets an IPv4 pattern, anything else the numeric one.
 */
#include "gui_common/vkeyboard.h"

#include "vkeyboard_style.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace OrvakElec {
namespace HandheldGui {

namespace {

constexpr int kKeyHeight = 60;
constexpr int kDigitWidth = 120;  // digits, point, sign and unit keys: 3 of 12 columns
constexpr int kEditWidth = 164;   // Back, Esc, Clear: 4 columns
constexpr int kArrowWidth = 252;  // the arrows: 6 columns
// Unit keys take columns 9 to 11, right of the digit block.
constexpr int kUnitColumn = 9;

// A keypad opened with this unit gets the address validator and the dot key's address rule instead
// of numeric entry.
const QString kAddressUnit = QStringLiteral("IP");

// The seven leading blanks are part of the sheet as the keypad has always carried it.
const QString kEntryStyle =
    QStringLiteral("       QLineEdit{ color: rgb(0, 0, 0); background-color: rgb(255, 255, 255); "
                   "font-family:'Segoe UI';font-weight:regular;font-size:42px;}");

QString addressPattern()
{
    // Each octet is 0–199 (up to three digits, the first being 0 or 1), 200–249 or 250–255; the
    // anchors make the validator judge the whole text.
    const QString octet = QStringLiteral("(?:[0-1]?\\d?\\d|2[0-4]\\d|25[0-5])");
    return QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet);
}

// Labels are translated in the "Keyboard" context, so the literal key texts act as source strings.
QString keyLabel(const char* label)
{
    return QCoreApplication::translate("Keyboard", label);
}

}  // namespace

VKButton::VKButton(QWidget* parent) : QPushButton(parent)
{
    setStyleSheet(VK_BN_STYLE);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Keeping keys out of focus leaves focus, and with it the cursor and selection, in inputEdit
    // while keys are pressed.
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::pressed, this, &VKButton::onPress);
    connect(this, &QPushButton::released, this, &VKButton::onRelease);
}

VKButton::~VKButton() = default;

void VKButton::onPress()
{
    setStyleSheet(PRESSED_VK_BN_STYLE);
}

void VKButton::onRelease()
{
    setStyleSheet(VK_BN_STYLE);
}

bool VKButton::event(QEvent* event)
{
    // A disabled key is left to the push button, which ignores input.
    if (!isEnabled()) return QPushButton::event(event);
    switch (event->type()) {
    case QEvent::TouchBegin:
        setDown(true);
        onPress();
        break;
    case QEvent::TouchUpdate:
        break;
    case QEvent::TouchEnd:
        setDown(false);
        onRelease();
        // The click is emitted on every lift, wherever the finger ended.
        emit clicked(false);
        break;
    case QEvent::TouchCancel:
        // The system took the touch away: no click, but the key must not stay down.
        setDown(false);
        onRelease();
        break;
    default:
        return QPushButton::event(event);
    }
    // Accepting the touch, TouchBegin above all, makes Qt deliver the rest of that touch to this
    // key and stops it from propagating to the parent.
    event->accept();
    return true;
}

VirtKeyboard::VirtKeyboard(QWidget* anchor, QString unit, QString title, QString text) : QDialog(nullptr)
{
    // Initial placement only; once the size is fixed the dialog is re-centred over the anchor's
    // window.
    setGeometry(200, 230, 480, 415);

    setWindowIcon(QIcon(QStringLiteral(":/vkbuttons.png")));
    setWindowTitle(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setStyleSheet(VK_DLG_STYLE);
    // Frameless, application-modal and parentless, so the keypad is its own top-level window over
    // the whole application.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_AcceptTouchEvents);

    inputEdit = new QLineEdit(this);
    inputEdit->setStyleSheet(kEntryStyle);
    // The initial text goes in before any validator is installed, so it is never checked against
    // it.
    inputEdit->insert(text);

    // Hidden key that only holds the chosen unit's text; kbUnitHandler writes it and the line
    // edits read it after the keypad closes.
    selectedUnit = new VKButton(this);
    selectedUnit->hide();
    auto* titleRow = new QHBoxLayout;
    auto* titleLabel = new QLabel(title, this);
    titleLabel->setStyleSheet(TITLE_STYLE);
    titleRow->addWidget(titleLabel);
    m_entryRow = new QHBoxLayout;
    m_entryRow->addWidget(inputEdit);
    m_grid = new QGridLayout;
    m_layout = new QVBoxLayout(this);
    m_layout->addLayout(titleRow);
    m_layout->addLayout(m_entryRow);
    m_layout->addLayout(m_grid);

    // Keys must exist before sizeHint is taken for the fixed size.
    buildKeys();

    selectedUnit->setText(unit);
    if (unit == kAddressUnit)
        setIPMask();
    else
        installValidator(std::make_unique<QRegularExpressionValidator>(kNumericRe));

    // The size is fixed from the finished layout before alignedRect uses size() to centre the
    // dialog; without an anchor window the initial geometry stays.
    setFixedSize(sizeHint());
    setFocusProxy(inputEdit);
    inputEdit->setFocus();

    if (anchor != nullptr && anchor->window() != nullptr)
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), anchor->window()->geometry()));
}

VirtKeyboard::~VirtKeyboard() = default;

template <typename Slot>
VKButton* VirtKeyboard::addKey(const char* label, int row, int column, int span, int width, Slot slot)
{
    // Each key joins m_keys, spans one row and `span` grid columns, calls `slot` on click, and has
    // a fixed width so the span does not stretch it.
    auto* key = new VKButton(this);
    key->setText(keyLabel(label));
    key->setFixedSize(width, kKeyHeight);
    m_grid->addWidget(key, row, column, 1, span);
    connect(key, &QPushButton::clicked, this, slot);
    m_keys.append(key);
    return key;
}

void VirtKeyboard::buildKeys()
{
    static const char* const kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Digit d goes to row (d−1)/3 and column 3·((d−1) mod 3): 1 at row 0 column 0, 5 at row 1
    // column 3, 9 at row 2 column 6, a phone-style block with 0 under it in row 3.
    for (int digit = 1; digit <= 9; ++digit) {
        const int row = (digit - 1) / 3;
        const int column = 3 * ((digit - 1) % 3);
        m_digitButtons[digit] = addKey(kDigits[digit], row, column, 3, kDigitWidth, &VirtKeyboard::keyboardHandler);
    }
    m_digitButtons[6]->setObjectName(QStringLiteral("Button6"));
    dotButton = addKey(".", 3, 0, 3, kDigitWidth, &VirtKeyboard::on_dotButton_clicked);
    m_digitButtons[0] = addKey(kDigits[0], 3, 3, 3, kDigitWidth, &VirtKeyboard::keyboardHandler);
    signButton = addKey("+/-", 3, 6, 3, kDigitWidth, &VirtKeyboard::on_signButton_clicked);
    // One unit key per entry of unitButtons, one per row from row 0 down, each blank until a line
    // edit labels it.
    for (int index = 0; index < static_cast<int>(unitButtons.size()); ++index)
        unitButtons[index] = addKey("", index, kUnitColumn, 3, kDigitWidth, &VirtKeyboard::kbUnitHandler);
    m_backButton = addKey("Back", 4, 0, 4, kEditWidth, &VirtKeyboard::on_backButton_clicked);
    m_escButton = addKey("Esc", 4, 4, 4, kEditWidth, &VirtKeyboard::on_escButton_clicked);
    m_clearButton = addKey("Clear", 4, 8, 4, kEditWidth, &VirtKeyboard::on_clear_clicked);
    m_leftArrow = addKey("<<", 5, 0, 6, kArrowWidth, &VirtKeyboard::on_LeftArrow_clicked);
    m_rightArrow = addKey(">>", 5, 6, 6, kArrowWidth, &VirtKeyboard::on_RightArrow_clicked);

    // Confirming is done with a unit key; this one is kept out of sight.
    m_enterButton = new VKButton(this);
    m_enterButton->setText(keyLabel("Enter"));
    m_enterButton->setObjectName(QStringLiteral("enterButton"));
    m_enterButton->hide();
    // It still confirms when clicked; kbUnitHandler calls the same slot directly.
    connect(m_enterButton, &QPushButton::clicked, this, &VirtKeyboard::on_enterButton_clicked);
    m_keys.append(m_enterButton);
}

void VirtKeyboard::setLineEdit(QLineEdit* target)
{
    // The target is not owned; its text is read here and written back on confirm.
    m_target = target;
    if (target != nullptr) inputEdit->setText(target->text());
}

void VirtKeyboard::setUnitsButtons(int index, QString label)
{
    // Out-of-range indexes are ignored, so callers may pass a combo index of −1.
    if (index < 0 || index >= static_cast<int>(unitButtons.size())) return;
    unitButtons[index]->setText(label);
}

void VirtKeyboard::setHighliteButton(int index)
{
    if (index < 0 || index >= static_cast<int>(unitButtons.size())) return;
    // Only the style sheet marks the key, so pressing and releasing it restores the rest style
    // through onRelease.
    unitButtons[index]->setStyleSheet(VK_BN_SEL_STYLE);
}

void VirtKeyboard::setIPMask()
{
    installValidator(std::make_unique<QRegularExpressionValidator>(QRegularExpression(addressPattern())));
}

void VirtKeyboard::installValidator(std::unique_ptr<QValidator> validator)
{
    // The line edit does not own its validator, so m_validator keeps it alive; the old one is
    // destroyed only after the new one is installed, so the edit never points at a freed
    // validator.
    inputEdit->setValidator(validator.get());
    m_validator = std::move(validator);
}

int VirtKeyboard::selectionLength() const
{
    return inputEdit->selectedText().size();
}

void VirtKeyboard::edit(const std::function<bool(KeypadEntry&, EntryField&)>& rule)
{
    // The replacing state is read before the rule runs so it can be compared with the state
    // afterwards.
    const bool replacing = m_entry.replacesNext();
    EntryField field;
    field.text = inputEdit->text();
    field.cursor = inputEdit->cursorPosition();
    // Selection fields are filled only when text is selected; otherwise the rule sees just text
    // and cursor.
    if (inputEdit->hasSelectedText()) {
        field.selectionStart = inputEdit->selectionStart();
        field.selectionLength = selectionLength();
    }
    // A rule returning false leaves text, cursor and selection untouched.
    if (!rule(m_entry, field)) return;
    inputEdit->setText(field.text);
    // setText clears any selection, so the rule's selection, or else its cursor, is restored
    // afterwards.
    if (field.selectionLength > 0)
        inputEdit->setSelection(field.selectionStart, field.selectionLength);
    else
        inputEdit->setCursorPosition(field.cursor);
    // Focus goes back to the edit when this edit took m_entry out of its replacing state.
    if (replacing && !m_entry.replacesNext()) inputEdit->setFocus();
}

void VirtKeyboard::keyboardHandler()
{
    QChar key;
    // sender() still names the dot key when on_dotButton_clicked calls this inside its own slot,
    // so non-address entry types a point; a sender matching no key leaves key null and nothing is
    // typed.
    if (sender() == dotButton) key = QLatin1Char('.');
    for (int digit = 0; digit < static_cast<int>(m_digitButtons.size()); ++digit)
        if (sender() == m_digitButtons[digit]) key = QChar('0' + digit);
    if (key.isNull()) return;
    edit([key](KeypadEntry& entry, EntryField& field) { return entry.digit(field, key); });
}

void VirtKeyboard::kbUnitHandler()
{
    const auto* key = qobject_cast<const VKButton*>(sender());
    // A blank unit key confirms without naming a unit.
    if (key != nullptr && !key->text().isEmpty()) selectedUnit->setText(key->text());
    on_enterButton_clicked();
}

void VirtKeyboard::on_clear_clicked()
{
    edit([](KeypadEntry& entry, EntryField& field) { return entry.clear(field); });
    inputEdit->setFocus();
}

void VirtKeyboard::on_enterButton_clicked()
{
    // The raw entry reaches the target before accept(), so the line edit's completion step finds
    // it already set and may replace it.
    if (m_target != nullptr) m_target->setText(inputEdit->text());
    accept();
}

void VirtKeyboard::on_escButton_clicked()
{
    // escaped is read by the opener after exec() returns to skip its completion step.
    escaped = true;
    reject();
}

void VirtKeyboard::on_backButton_clicked()
{
    edit([](KeypadEntry& entry, EntryField& field) { return entry.back(field); });
}

void VirtKeyboard::on_signButton_clicked()
{
    edit([](KeypadEntry& entry, EntryField& field) { return entry.sign(field); });
}

void VirtKeyboard::on_dotButton_clicked()
{
    // Outside address entry the dot types a point like a digit; in address entry it goes to the
    // address rule of m_entry.
    if (selectedUnit->text() != kAddressUnit) {
        keyboardHandler();
        return;
    }
    edit([](KeypadEntry& entry, EntryField& field) { return entry.addressPoint(field); });
}

void VirtKeyboard::on_LeftArrow_clicked()
{
    edit([](KeypadEntry& entry, EntryField& field) { return entry.left(field); });
}

void VirtKeyboard::on_RightArrow_clicked()
{
    edit([](KeypadEntry& entry, EntryField& field) { return entry.right(field); });
}

VKButton* VirtKeyboard::keyAt(const QPoint& at) const
{
    // Walks from the deepest child under the point up to the dialog, so a touch on anything inside
    // a key still finds it; a disabled key answers null and is never pressed.
    for (QWidget* widget = childAt(at); widget != nullptr && widget != this; widget = widget->parentWidget()) {
        if (auto* key = qobject_cast<VKButton*>(widget)) return key->isEnabled() ? key : nullptr;
    }
    return nullptr;
}

void VirtKeyboard::release(VKButton* key)
{
    // Clears the down state and the pressed style without emitting a click.
    key->setDown(false);
    key->onRelease();
}

bool VirtKeyboard::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        event->accept();
        // Only the first touch point is followed; further fingers are ignored.
        const auto& points = static_cast<QTouchEvent*>(event)->touchPoints();
        if (points.isEmpty()) return true;
        VKButton* under = keyAt(points.first().pos().toPoint());
        // The key under the finger at TouchBegin becomes m_heldKey; a touch starting on no key
        // holds nothing and clicks nothing.
        if (event->type() == QEvent::TouchBegin) {
            m_heldKey = under;
            if (under != nullptr) {
                under->setDown(true);
                under->onPress();
            }
        } else if (event->type() == QEvent::TouchUpdate) {
            // Sliding off a key lets it go without a click.
            if (m_heldKey != nullptr && m_heldKey != under) {
                release(m_heldKey);
                m_heldKey = nullptr;
            }
        } else if (m_heldKey != nullptr) {
            // A click needs the lift to be over the key first pressed; lifting elsewhere only
            // releases it. m_heldKey is cleared before click() so a slot that closes the dialog
            // finds no held key.
            VKButton* held = m_heldKey;
            m_heldKey = nullptr;
            release(held);
            if (held == under) held->click();
        }
        return true;
    }
    case QEvent::WindowStateChange:
        // A minimized keypad is restored at once, so the modal dialog cannot vanish while still
        // blocking the application.
        if (windowState() & Qt::WindowMinimized) {
            showNormal();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

}  // namespace HandheldGui
}  // namespace OrvakElec
