// The CW screen: the current channel's output frequency and power, and the modulation panel
// in a group box below them. Every value is read from the working copy when shown, and every
// entry goes out as one EventHandler setter.
#pragma once

#include "gui_portable/iguiscreen.h"

class QGroupBox;
class QLabel;
class QWidget;

namespace OrvakElec::HandheldGui {

class ComboBox;
class MainWindow;
class rfModulationsWidget;
class vkFreqEdit;
class vkPowerEdit;

class rfmodScreen final : public IGuiScreen {
    Q_OBJECT

public:
    rfmodScreen(QWidget* parent, std::vector<STATE> states);
    ~rfmodScreen() override;

    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;
    virtual void postInit();

    // In the unit of the unit combo.
    void setFrequency(double value);
    // In dBm.
    void setPower(double dbm);

    rfModulationsWidget* modulations() const { return m_modulations; }

private slots:
    void onFreqEditChanged();
    void onPowerEditChanged();
    void freqUnitsChanged(int idx);

private:
    QGroupBox* m_frame;  // the widgets below are its children, in the main window's tree
    MainWindow* m_mainWindow;
    vkFreqEdit* m_frequency;
    ComboBox* m_frequencyUnits;
    vkPowerEdit* m_power;
    rfModulationsWidget* m_modulations;
    QLabel* m_frequencyLabel;
    QLabel* m_powerLabel;
};

}  // namespace OrvakElec::HandheldGui
