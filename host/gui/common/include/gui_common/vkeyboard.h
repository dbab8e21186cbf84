// The on-screen keypad: a modal, frameless dialog of touch keys on which every number, address
// and name is typed. It edits a copy of the field's text and ends with Esc (escaped, nothing
// written) or with one of the four unit keys, which confirms and names the unit chosen.
// Callers make it on their stack, configure it, run exec() and read the public members.
// GUI thread only.
#pragma once

#include "gui_common/keypad_entry.h"

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QVector>

#include <array>
#include <functional>
#include <memory>

class QGridLayout;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QValidator;

namespace OrvakElec {
namespace HandheldGui {

// A keypad key: it never takes the focus, shows itself pressed while held, and acts on the
// end of a touch as on a mouse click.
class VKButton final : public QPushButton {
    Q_OBJECT

public:
    explicit VKButton(QWidget* parent);
    ~VKButton() override;

public slots:
    void onPress();
    void onRelease();

protected:
    bool event(QEvent* event) override;
};

class VirtKeyboard final : public QDialog {
    Q_OBJECT

public:
    // Opens on `text` titled `title`; `unit` "IP" switches to dotted-quad entry. Centred on the
    // anchor's window when there is one, else at (200, 230).
    VirtKeyboard(QWidget* anchor, QString unit, QString title, QString text);
    ~VirtKeyboard() override;

    // The field a confirmed entry is written into; its text becomes the entry.
    void setLineEdit(QLineEdit* target);
    // Labels unit key 0 to 3; other indexes do nothing.
    void setUnitsButtons(int index, QString label);
    // Marks unit key 0 to 3 as the current unit; other indexes do nothing.
    void setHighliteButton(int index);
    // Constrains typed text to a dotted-quad address.
    void setIPMask();
    int selectionLength() const;

    QLineEdit* inputEdit = nullptr;
    VKButton* dotButton = nullptr;
    VKButton* signButton = nullptr;
    std::array<VKButton*, 4> unitButtons{};
    // Never shown: its text is the unit given, or the label of the unit key that confirmed.
    VKButton* selectedUnit = nullptr;
    bool escaped = false;

protected:
    bool event(QEvent* event) override;

private slots:
    void keyboardHandler();
    void kbUnitHandler();
    void on_clear_clicked();
    void on_enterButton_clicked();
    void on_escButton_clicked();
    void on_backButton_clicked();
    void on_signButton_clicked();
    void on_dotButton_clicked();
    void on_LeftArrow_clicked();
    void on_RightArrow_clicked();

private:
    // A key at `cell` (row, column, span) of the grid, `width` pixels wide, acting on `slot`.
    template <typename Slot>
    VKButton* addKey(const char* label, int row, int column, int span, int width, Slot slot);
    void buildKeys();
    // Runs one editing rule on the entry field and writes the field back when it changed.
    void edit(const std::function<bool(KeypadEntry&, EntryField&)>& rule);
    void installValidator(std::unique_ptr<QValidator> validator);
    // The enabled key under `at` (keypad coordinates), or none.
    VKButton* keyAt(const QPoint& at) const;
    void release(VKButton* key);

    QVBoxLayout* m_layout = nullptr;
    QHBoxLayout* m_entryRow = nullptr;
    QGridLayout* m_grid = nullptr;
    std::array<VKButton*, 10> m_digitButtons{};
    VKButton* m_backButton = nullptr;
    VKButton* m_clearButton = nullptr;
    VKButton* m_escButton = nullptr;
    VKButton* m_enterButton = nullptr;
    VKButton* m_leftArrow = nullptr;
    VKButton* m_rightArrow = nullptr;
    KeypadEntry m_entry;                      // holds the replace-on-next-key flag
    QPointer<QLineEdit> m_target;             // may go while the keypad runs
    QVector<VKButton*> m_keys;                // every key made, children of the keypad
    std::unique_ptr<QValidator> m_validator;  // the entry field only watches it
    VKButton* m_heldKey = nullptr;            // under a finger since its touch began
};

}  // namespace HandheldGui
}  // namespace OrvakElec
