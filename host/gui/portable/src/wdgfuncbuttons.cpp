/*
 * Draws the top bar of the handheld window: six tab buttons laid left to right in a grid, and
 * battery and temperature marks placed by absolute geometry in the 400 pixels the layout leaves
 * free on the right. update_static_controls passes the shown state to every tab. set_battery_level
 * turns each battery report into the charging icon, the percent text, a level picture and a
 * low-battery animation with a one-time warning. The constructor asks the handler for the battery
 * state and hides the battery marks when no battery is reported.
 */
#include "gui_portable/wdgfuncbuttons.h"

#include "gui_common/handlerscpi.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/mainwindow.h"
#include "wdgfuncbuttons_style.h"

#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QPixmap>

#include <cstring>
#include <string>

namespace OrvakElec::HandheldGui {
namespace {

// A Battery reading equal to this hides the battery marks in the constructor.
constexpr int kNoBattery = 65535;
// Readings above this hide the battery marks in set_battery_level.
constexpr int kFullCharge = 100;

// The label is a child of the bar but is not added to the layout, so it stays at the given place
// in the free right margin.
QLabel* mark(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    return label;
}

// The picture of a charge level; null for 0-10 %, where the picture stays as it is.
const char* levelPicture(int percent)
{
    if (percent <= 10) return nullptr;
    if (percent <= 20) return ":/Battery1.png";
    if (percent <= 40) return ":/Battery2.png";
    if (percent <= 60) return ":/Battery3.png";
    if (percent <= 80) return ":/Battery4.png";
    return ":/Battery5.png";
}

}  // namespace

FuncButtonWidget::FuncButtonWidget(MainWindow* parent)
    : QWidget(parent), m_layout(new QGridLayout(this)), m_mainWindow(parent), m_lowBattery(new QMovie(this))
{
    setMinimumSize(1280, 60);
    setGeometry(0, 0, 1280, 60);
    setStyleSheet(FUNC_WIDGET_STYLE);
    setFocusPolicy(Qt::NoFocus);
    // The right 400 pixels stay free for the status marks.
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 400, 0);

    // Each tab gets the list of states it belongs to and a width in pixels; Sweep alone carries
    // two states.
    const struct {
        const char* text;
        std::vector<STATE> states;
        int width;
    } tabs[] = {
        {"CW && Modulation", {STATE_CW_MOD}, 385}, {"Sweep", {STATE_FRSW, STATE_PRSW}, 100},
        {"List", {STATE_LIST_TABLE}, 100},         {"Run Mode", {STATE_RUN_MODE}, 145},
        {"System", {STATE_SYSTEM}, 145},           {"About", {STATE_ABOUT}, 145},
    };
    int column = 0;
    for (const auto& tab : tabs) {
        auto* button = new IntfButton(this, tab.states, QString::fromLatin1(tab.text), tab.width, 60);
        button->setMaximumHeight(60);
        m_buttons.push_back(button);
        m_layout->addWidget(button, 0, column++);
    }

    m_thermometer = mark(this, "thermometerLabel", {1232, 10, 36, 36});
    m_thermometer->setPixmap(QPixmap(QStringLiteral(":/Cold_Thermometer.png")));
    m_percent = mark(this, "percentLabel", {1170, 5, 54, 48});
    m_percent->setText(QStringLiteral("100%"));
    m_charging = mark(this, "chargingLabel", {1070, 5, 54, 48});
    m_charging->setPixmap(QPixmap(QStringLiteral(":/charging_icon.png")));
    m_battery = mark(this, "batteryLabel", {1120, -5, 30, 75});
    m_battery->setPixmap(QPixmap(QStringLiteral(":/Battery5.png")));
    m_lowBattery->setFileName(QStringLiteral(":/lowBat.gif"));

    // Without a main window, handler or working copy the battery is not queried and every mark
    // stays shown.
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    if (handler && m_mainWindow->workingCopy()) {
        handler->get_sys_bat();
        // Options may fill its array with no terminator, so its length is bounded by the array
        // size before searching for BAT.
        const LC_SYSTEM_DATA& system = m_mainWindow->workingCopy()->SYSTEM;
        // A model without the battery option shows no charge at all.
        const bool batteryOption =
            std::string(system.Options, strnlen(system.Options, sizeof system.Options)).find("BAT") !=
            std::string::npos;
        if (system.Battery == kNoBattery || !batteryOption) hideBatteryMarks();
    }
}

FuncButtonWidget::~FuncButtonWidget() = default;

void FuncButtonWidget::hideBatteryMarks()
{
    m_charging->hide();
    m_percent->hide();
    m_battery->hide();
}

void FuncButtonWidget::update_static_controls(STATE state)
{
    // Every tab is passed the same state.
    for (IntfButton* button : m_buttons) button->toggleButton(state);
}

void FuncButtonWidget::set_battery_level(uint16_t percent)
{
    if (!m_percent || !m_charging) return;
    // Without a working copy the status is 0, which counts as charging, and the alarm level is 0.
    const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    // Only the low 16 bits count, read as signed: 0x0000FFFF gives -1, not charging; 0x00000005
    // gives 5, charging.
    const int16_t status = config ? static_cast<int16_t>(config->SYSTEM.CurrentStatus & 0xFFFF) : 0;
    const int alarm = config ? config->SYSTEM.LowLevelBatAlarm : 0;
    const bool charging = status >= 0;

    if (charging) {
        m_charging->show();
        m_lowBattery->stop();
        m_battery->setPixmap(QPixmap(QStringLiteral(":/Battery0.png")));
    } else {
        m_charging->hide();
    }
    m_percent->setText(QString::number(percent) + QLatin1Char('%'));

    // Not charging, alarm 20, percent 15: the animation starts here, then levelPicture returns
    // Battery1, which stops it again. Only at 0 to 10 % does it keep playing.
    if (!charging && percent <= alarm) {
        m_battery->setAttribute(Qt::WA_NoSystemBackground);
        m_battery->setMovie(m_lowBattery);
        m_lowBattery->start();
        if (m_warnLowBattery) {
            m_warnLowBattery = false;
            if (m_mainWindow) m_mainWindow->reportError(QStringLiteral("Warning: Low Battery!!"));
        }
    }

    // The text has already been set, but the marks disappear, e.g. for a reading of 150.
    if (percent > kFullCharge) {
        hideBatteryMarks();
        return;
    }
    // While charging, the Battery0 picture set above stays only at 0 to 10 %; above that the level
    // picture replaces it.
    if (const char* picture = levelPicture(percent)) {
        m_lowBattery->stop();
        m_battery->setPixmap(QPixmap(QString::fromLatin1(picture)));
        // Armed again only once the charge is above the alarm level, so a low battery warns once.
        if (percent > alarm) m_warnLowBattery = true;
    }
}

void FuncButtonWidget::set_temp_level(uint8_t /*level*/) {}

}  // namespace OrvakElec::HandheldGui
