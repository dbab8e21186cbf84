// The run-mode screen: continuous or triggered running, and for triggered running the source,
// advance, slope, delay, timer period and count. Each change is one command through the
// EventHandler; the fields show the value the host holds afterwards. Built once, it applies the
// working copy's run-mode settings to the instrument.
#pragma once

#include "datakavri/kavri_config.h"
#include "gui_portable/iguiscreen.h"

#include <string>

class EventHandler;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QString;
class QWidget;

namespace OrvakElec::HandheldGui {

class MainWindow;
class vkNoUnitsEdit;
class vkTimeEdit;

class runmodeScreen final : public IGuiScreen {
public:
    // `parent` is the main window; the widgets are its children.
    runmodeScreen(QWidget* parent, std::vector<STATE> states);
    ~runmodeScreen() override;

    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;

    // Only records `state`.
    void update_controls(STATE state);

    void onContButton();
    void onTrigButton();
    void onTimerButton();
    void onExtButton();
    void onBusButton();
    void onOnceButton();
    void onStepButton();
    void onPosButton();
    void onNegButton();
    void setTrigDelay();
    void setTrigTimerTime();
    void setTrigCount();

private:
    using KeywordField = char (LC_RUNMODE_DATA::*)[KAVRI_TEXT_SIZE];

    // Copies `keyword` (at most 31 characters, terminated) into the working copy's text field,
    // then asks the host for it through `setter`; on failure the toast, and false.
    bool applyKeyword(KeywordField field, const std::string& keyword, int (EventHandler::*setter)(bool));
    using TimeField = double LC_RUNMODE_DATA::*;

    // A time entry of `edit` in the unit of `unit`: range-checked in ns, sent through `setter`,
    // then the field shows the working copy's `value`.
    void enterTime(vkTimeEdit* edit, QComboBox* unit, TimeField value, TimeField minimum, TimeField maximum,
                   int (EventHandler::*setter)(double));
    // On failure the toast "command send failure".
    bool succeeded(int result) const;
    void showToast(const QString& text) const;
    void showRunMode(bool continuous);
    void showSource(QPushButton* chosen);
    void showAdvance(bool once);
    void showSlope(bool positive);
    void showTimes();
    void showCount();

    QGroupBox* m_settingsGroup;
    QGroupBox* m_triggerGroup;
    MainWindow* m_mainWindow;
    QPushButton* m_contButton;
    QPushButton* m_trigButton;
    QPushButton* m_timerSourceButton;
    QPushButton* m_extSourceButton;
    QPushButton* m_busSourceButton;
    QPushButton* m_onceButton;
    QPushButton* m_stepButton;
    QPushButton* m_posButton;
    QPushButton* m_negButton;
    QComboBox* m_delayUnit;
    vkTimeEdit* m_delayEdit;
    QComboBox* m_timerUnit;
    vkTimeEdit* m_timerEdit;
    QLabel* m_timerLabel;
    QLabel* m_countLabel;
    vkNoUnitsEdit* m_countEdit;
    bool m_onceAdvance = true;
};

}  // namespace OrvakElec::HandheldGui
