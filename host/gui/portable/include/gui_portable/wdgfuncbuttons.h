// The tab bar across the top of the main window: one tab per screen, and at its right the
// battery charge, the charging mark and the thermometer.
#pragma once

#include "gui_portable/state.h"

#include <QWidget>

#include <cstdint>
#include <list>

class QGridLayout;
class QLabel;
class QMovie;

namespace OrvakElec::HandheldGui {

class IntfButton;
class MainWindow;

class FuncButtonWidget final : public QWidget {
public:
    explicit FuncButtonWidget(MainWindow* parent);
    ~FuncButtonWidget() override;

    // Highlights the tabs that hold `state`.
    void update_static_controls(STATE state);
    // Shows a charge in percent (65535: no battery); warns once when it falls to the alarm level.
    void set_battery_level(uint16_t percent);
    // The thermometer keeps its picture.
    void set_temp_level(uint8_t level);

    // No charge marks: a model without a battery.
    void hideBatteryMarks();

    const std::list<IntfButton*>& buttons() const { return m_buttons; }

private:
    QGridLayout* m_layout;
    std::list<IntfButton*> m_buttons;
    QLabel* m_percent;
    QLabel* m_charging;
    QLabel* m_thermometer;
    QLabel* m_battery;
    MainWindow* m_mainWindow;
    QMovie* m_lowBattery;
    // The low-battery message may be shown; cleared when it is, armed again above the alarm level.
    bool m_warnLowBattery = true;
};

}  // namespace OrvakElec::HandheldGui
