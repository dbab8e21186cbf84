// The list mode's screen: one frequency list held in the GUI as a table of steps, edited on the
// keypad, stored in the channel's list files, given one fixed dwell time or a dwell per step,
// uploaded as one block, and started and stopped with the main window's Modulation buttons
// while its enable box is checked.
#pragma once

#include "gui_common/frequency_list_config.h"
#include "gui_common/list_steps.h"
#include "gui_portable/screenlistbase.h"

#include <memory>

namespace OrvakElec::HandheldGui {

class ComboBox;
class vkTimeEdit;

class listScreen final : public ListScreenBase {
    Q_OBJECT

public:
    listScreen(QWidget* parent, std::vector<STATE> states);
    ~listScreen() override;

    // Also enables the enable box exactly while no modulation is on.
    void show() override;

    bool editValue(const ListEditRequest& request, ListEditValue& value) override;
    ListTableViewConfig createTableViewConfig() const;
    ListTableViewConfig createFilesViewConfig() const;

    FrequencyListConfig* listConfig() const { return m_listConfig.get(); }
    const ListPoints& points() const { return m_points; }

private slots:
    void onStepButton();
    void onFixedButton();
    void fixedTimeUnitsChanged(int idx);
    void setFixedTime();
    void onRunButton(int enable);
    void onCheckboxClicked(int state);
    void onListButton();
    void onSelButton();

private:
    char* definesField(KAVRI_CONFIG& config) const override;
    bool sendSteps(EventHandler& handler, QString& error, int& result) override;
    bool confirmNewList() override;

    void buildDwellGroup();
    // Shows `pressed` as the chosen one of a pair.
    static void pressPair(QPushButton* pressed, QPushButton* released);

    QPushButton* m_stepDwellButton = nullptr;
    QPushButton* m_fixedDwellButton = nullptr;
    vkTimeEdit* m_fixedDwellEdit = nullptr;
    ComboBox* m_fixedDwellUnit = nullptr;
    QPushButton* m_listRunButton = nullptr;
    QPushButton* m_selRunButton = nullptr;
    double m_fixedDwellValue = 0;  // the last accepted fixed dwell, in the unit below
    int m_fixedDwellUnitIndex = 0;
    ListPoints m_points;
    std::unique_ptr<FrequencyListConfig> m_listConfig;
};

}  // namespace OrvakElec::HandheldGui
