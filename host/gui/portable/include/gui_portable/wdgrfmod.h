// The modulation panel of the CW screen: one tab per modulation, its enable check box, its
// parameters and its source. The enable boxes follow the channel's modulation-enable mask;
// the panel switches the enabled modulations on and off for the main window's Modulation
// On/Off. Values come from, and changes go through, the current channel's working copy.
#pragma once

#include "datakavri/datakavri.h"
#include "datakavri/kavri_config.h"
#include "gui_portable/state.h"

#include <QWidget>

#include <vector>

class EventHandler;
class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace OrvakElec::HandheldGui {

class ComboBox;
class IntfButtonMod;
class MainWindow;
class vkFreqEdit;
class vkPercentEdit;
class vkPhaseEdit;
class vkTimeEdit;

class rfModulationsWidget final : public QWidget {
    Q_OBJECT

public:
    // `box` is the group box the panel places its widgets in; `mainWindow` may be null.
    rfModulationsWidget(QWidget* mainWindow, QWidget* box, EventHandler* handler, int tabHeight);
    ~rfModulationsWidget() override;

    // Step 2 of the frequency and plain shapes: true (and the value in Hz through the
    // pointer) only for a value in range that differs from the stored one.
    bool onSetFrequencyAM(double value, double* hz);
    bool onSetDepthAM(double value);
    bool onSetFrequencyFM(double value, double* hz);
    bool onSetDeviationFM(double value, double* hz);
    bool onSetFrequencyPM(double value, double* hz);
    bool onSetDeviationPM(double value);
    // The whole entries of the pulse width (value in the width combo's unit) and rate.
    void onSetTimePulse(double value);
    void onSetPulseFrequency();
    // Switches off the enabled modulations that are on.
    void onModsOff();
    void update_static_controls(STATE state);
    // The enable boxes from the working copy's mask, without a slot running.
    void setChecksFromConfig();
    void update_from_config(STATE state);

    STATE currentPanel() const { return m_currentPanel; }

signals:
    void ModStatusBarSignal(int OnOff, OrvakElec::HandheldGui::STATE stt);

public slots:
    void onModOnButton();
    void onModOffButton();
    void updateEnableSatus(bool status);

private slots:
    void bnSetFrequencyAM();
    void bnSetDepthAM();
    void bnSetFrequencyFM();
    void bnSetDeviationFM();
    void bnSetFrequencyPM();
    void bnSetDeviationPM();
    void bnSetTimePulse();
    void onModBnClicked();
    void onSrcInternalButton();
    void onSrcExternalButton();
    void freqAMUnitsChanged(int idx);
    void freqFMUnitsChanged(int idx);
    void devFMUnitsChanged(int idx);
    void freqPMUnitsChanged(int idx);
    void freqPulseUnitsChanged(int idx);
    void timePulseUnitsChanged(int idx);
    void onAMCheckboxClicked(int state);
    void onFMCheckboxClicked(int state);
    void onPMCheckboxClicked(int state);
    void onPulseCheckboxClicked(int state);
    void onPattCheckboxClicked(int state);

private:
    enum class FrequencyField {
        AmFrequency,
        FmFrequency,
        FmDeviation,
        PmFrequency,
        PulseRate
    };
    enum class PlainField {
        AmDepth,
        PmDeviation
    };
    struct FrequencyRow;
    struct PlainRow;
    struct SwitchRow;

    FrequencyRow frequencyRow(FrequencyField field) const;
    PlainRow plainRow(PlainField field) const;
    // The enabled modulations in switching order.
    std::vector<SwitchRow> switchRows() const;
    KAVRI_CONFIG* config() const;
    void failureToast() const;

    bool checkFrequency(FrequencyField field, double value, double* hz);
    // The setter for a checked value, then the field from the working copy.
    void finishFrequency(FrequencyField field, bool send, double hz);
    bool checkPlain(PlainField field, double value);
    void finishPlain(PlainField field, bool send, double value);
    void showFrequency(FrequencyField field);
    void showPlain(PlainField field);
    void showPulseWidth();
    void enableChanged(modEnableBitMask bit, QCheckBox* box, const char* name, int state, const char* slot);
    void setSource(ModSrcMode source);
    void showSource(const char* text);

    EventHandler* m_eventHandler;
    QGridLayout* m_tabLayout;
    QLabel* m_firstLabel;
    QLabel* m_secondLabel;
    QLabel* m_sourceLabel;
    QCheckBox* m_amEnable;
    QCheckBox* m_fmEnable;
    QCheckBox* m_pmEnable;
    QCheckBox* m_pulseEnable;
    QCheckBox* m_patternEnable;
    QLabel* m_amEnableLabel;
    QLabel* m_fmEnableLabel;
    QLabel* m_pmEnableLabel;
    QLabel* m_pulseEnableLabel;
    QLabel* m_patternEnableLabel;
    vkFreqEdit* m_amFrequency;
    ComboBox* m_amFrequencyUnits;
    vkPercentEdit* m_amDepth;
    vkFreqEdit* m_fmFrequency;
    ComboBox* m_fmFrequencyUnits;
    vkFreqEdit* m_fmDeviation;
    ComboBox* m_fmDeviationUnits;
    vkFreqEdit* m_pmFrequency;
    ComboBox* m_pmFrequencyUnits;
    vkPhaseEdit* m_pmDeviation;
    vkTimeEdit* m_pulseWidth;
    ComboBox* m_pulseWidthUnits;
    vkFreqEdit* m_pulseRate;
    ComboBox* m_pulseRateUnits;
    QPushButton* m_internal;
    QPushButton* m_external;
    std::vector<IntfButtonMod*> m_tabs;  // in the widget tree
    STATE m_currentPanel = STATE_AM;
    MainWindow* m_mainWindow;
};

}  // namespace OrvakElec::HandheldGui
