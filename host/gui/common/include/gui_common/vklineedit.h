// The keypad line edits: a value field that, pressed or touched, opens the on-screen keypad
// titled for its value, takes the confirmed entry and announces it with valueChanged(). The
// screen connected to that signal converts and range-checks the text. The classes differ
// only in the keypad's unit keys and in what follows a confirmed entry. ComboBox is the unit
// combo beside them. GUI thread only.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>

class QFocusEvent;

namespace OrvakElec {
namespace HandheldGui {

class VirtKeyboard;

// What the seven edits share: the opening rule, one keypad at a time, the focus going back
// to the parent when the keypad closes.
class KeypadLineEdit : public QLineEdit {
    Q_OBJECT

public:
    ~KeypadLineEdit() override;

signals:
    void valueChanged();

protected:
    // The combo is the unit selector beside the edit, or null.
    KeypadLineEdit(QWidget* parent, QComboBox* combo, const QString& title);

    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

    // The unit the keypad opens with.
    virtual QString keypadUnit() const = 0;
    // The text given to the keypad before it takes the edit's own.
    virtual QString keypadText() const { return text(); }
    virtual void setUpKeypad(VirtKeyboard& keypad) = 0;
    // After a confirmed entry (already written into the edit, `before` the text it replaced):
    // whether valueChanged() follows.
    virtual bool complete(VirtKeyboard& keypad, const QString& before);

    // The combo's items on the unit keys, its current one marked.
    void offerComboUnits(VirtKeyboard& keypad) const;
    // The combo takes the unit the keypad confirmed with, when it has it.
    void takeComboUnit(const VirtKeyboard& keypad) const;

    QComboBox* m_combo;
    QString m_title;
    bool m_open = false;  // while this edit's keypad runs
};

// A frequency in the unit of the combo beside it.
class vkFreqEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkFreqEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkFreqEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
    bool complete(VirtKeyboard& keypad, const QString& before) override;
};

// A time in the unit of the combo beside it, or in seconds without one.
class vkTimeEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkTimeEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkTimeEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
    bool complete(VirtKeyboard& keypad, const QString& before) override;
};

// A power typed in dBm, dBµV, µV or mV, always shown in dBm.
class vkPowerEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkPowerEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkPowerEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
    bool complete(VirtKeyboard& keypad, const QString& before) override;
};

// A phase in degrees.
class vkPhaseEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkPhaseEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkPhaseEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
};

// A percentage.
class vkPercentEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkPercentEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkPercentEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
};

// A whole number without unit.
class vkNoUnitsEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkNoUnitsEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkNoUnitsEdit() override;

protected:
    QString keypadUnit() const override;
    void setUpKeypad(VirtKeyboard& keypad) override;
};

// A dotted-quad address; the LAN panel checks it.
class vkIPEdit final : public KeypadLineEdit {
    Q_OBJECT

public:
    vkIPEdit(QWidget* parent, QComboBox* combo, const QString& title) : KeypadLineEdit(parent, combo, title) {}
    ~vkIPEdit() override;

protected:
    QString keypadUnit() const override;
    QString keypadText() const override { return QString(); }
    void setUpKeypad(VirtKeyboard& keypad) override;
};

// The unit combo: re-announces every index change as indexChanged.
class ComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit ComboBox(QWidget* parent);
    ~ComboBox() override;

signals:
    void indexChanged(int index);

public slots:
    void index_changed(int idx);
};

}  // namespace HandheldGui
}  // namespace OrvakElec
