// The pattern mode's screen: one on/off timing pattern held in the GUI as a table of steps,
// edited on the keypad, stored in the channel's pattern files and uploaded as one block. Its
// enable box sets the Pattern bit of the modulation mask, also while modulations run.
#pragma once

#include "gui_common/list_steps.h"
#include "gui_common/pattern_list_config.h"
#include "gui_portable/screenlistbase.h"

#include <memory>

namespace OrvakElec::HandheldGui {

class patternScreen final : public ListScreenBase {
    Q_OBJECT

public:
    patternScreen(QWidget* parent, std::vector<STATE> states);
    ~patternScreen() override;

    bool editValue(const ListEditRequest& request, ListEditValue& value) override;
    ListTableViewConfig createTableViewConfig() const;
    ListTableViewConfig createFilesViewConfig() const;

    PatternListConfig* listConfig() const { return m_listConfig.get(); }
    const PatternPoints& points() const { return m_points; }

private slots:
    void onPatternCheckboxClicked(int state);

private:
    char* definesField(KAVRI_CONFIG& config) const override;
    bool sendSteps(EventHandler& handler, QString& error, int& result) override;

    PatternPoints m_points;
    std::unique_ptr<PatternListConfig> m_listConfig;
};

}  // namespace OrvakElec::HandheldGui
