/*
 * Builds the sweep screen, whose frequency and power views share one group and mostly the same
 * positions, and keeps its fields, the working copy's modulation record and the instrument in
 * step. A View bundles one view's widgets, record member pointers, setters and texts, so the
 * entry, lock and refresh helpers serve both views; frequencyView and powerView rebuild it on each
 * call. Each entry is range-checked, sent through the event handler, then redrawn from the record.
 * A lock chooses whether the stop or the step size is derived. Sweep and Step sub-views show
 * either a total time or a time per step.
 */
#include "gui_portable/screensweep.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"
#include "gui_portable/sweep_arithmetic.h"
#include "qtlog/logmanager.h"

#include <QCheckBox>
#include <QDebug>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Header bar text, set on every show and every update_controls.
constexpr const char* kHeader = "   Sweep Mode - Create Frequency or Power sweep";
constexpr const char* kSendFailure = "command send failure";
// Icon resources: the unlock icon marks whichever of stop and step size is editable, and the lock
// icon marks the derived one.
constexpr const char* kUnlocked = ":/unlock.png";
constexpr const char* kLocked = ":/lock.png";

double fieldValue(const QLineEdit* edit)
{
    // Starts at 0. The text is taken as shown, in whatever unit its combo now holds.
    double value = 0;
    parseDouble(edit->text(), value);
    return value;
}

void logInfo(const char* function, const char* text)
{
    // Silent while no Logger instance exists.
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, __LINE__, nullptr, QtInfoMsg, QString::fromLatin1(text));
}

QLabel* addLabel(QWidget* parent, const char* text, const QRect& geometry)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setStyleSheet(WIDGET_LBL_STYLE);
    label->setGeometry(geometry);
    return label;
}

QPushButton* addButton(QWidget* parent, const char* text, const char* name, const QString& style, const QRect& geometry)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(style);
    button->setGeometry(geometry);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* addLockButton(QWidget* parent, const char* name, const char* icon, const QRect& geometry)
{
    // Empty style and text, so only the 25x25 icon shows.
    QPushButton* button = addButton(parent, "", name, QString(), geometry);
    button->setIcon(QIcon(QString::fromLatin1(icon)));
    button->setIconSize(QSize(25, 25));
    return button;
}

ComboBox* addCombo(QWidget* parent, const char* name, std::initializer_list<const char*> items, int selected,
                   const QRect& geometry)
{
    auto* combo = new ComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // Items keep the order given, so selected indexes into that order.
    for (const char* item : items) combo->addItem(QString::fromUtf8(item));
    combo->setCurrentIndex(selected);
    combo->setStyleSheet(WIDGET_COMBO_STYLE);
    combo->setGeometry(geometry);
    return combo;
}

ComboBox* addFrequencyUnits(QWidget* parent, const char* name, int selected, const QRect& geometry)
{
    // Index 0 is GHz and 3 is Hz. Start and stop open on GHz, the frequency step size on MHz.
    return addCombo(parent, name, {"GHz", "MHz", "KHz", "Hz"}, selected, geometry);
}

ComboBox* addTimeUnits(QWidget* parent, const char* name, const QRect& geometry)
{
    // Time combos always open on ns.
    return addCombo(parent, name, {"ns", "\u00b5s", "ms", "s"}, 0, geometry);
}

template <typename Edit>
Edit* addEdit(QWidget* parent, QComboBox* combo, const char* title, const char* name, const QRect& geometry)
{
    // combo may be null for edits that have no unit, such as the power and step-count fields.
    auto* edit = new Edit(parent, combo, QString::fromLatin1(title));
    edit->setObjectName(QLatin1String(name));
    edit->setStyleSheet(WIDGET_EDIT_STYLE);
    edit->setAlignment(Qt::AlignCenter);
    edit->setGeometry(geometry);
    return edit;
}

void setVisible(std::initializer_list<QWidget*> widgets, bool visible)
{
    for (QWidget* widget : widgets) widget->setVisible(visible);
}

// Whether `state` shows one of the two sweep views.
bool sweepView(STATE state)
{
    // Only these two states select a view. For any other state, update_controls and showSubView
    // leave the view widgets alone.
    return state == STATE_FRSW || state == STATE_PRSW;
}

}  // namespace

// One sweep view: its widgets, its record fields and setters, and the texts that differ.
struct sweepScreen::View {
    using Number = double LC_MODULATIONS_DATA::*;
    using Count = uint32_t LC_MODULATIONS_DATA::*;

    bool frequency;  // values in Hz, shown in a unit; else in dBm with 2 decimals
    // Points at m_frswStopEditable or m_prswStopEditable, so a toggle made through a copied View
    // lasts. True means the stop is entered and the step size is derived.
    bool* stopEditable;
    KeypadLineEdit* start;
    ComboBox* startUnit;  // the frequency view's unit combos; null in the power view
    KeypadLineEdit* stop;
    ComboBox* stopUnit;
    KeypadLineEdit* stepSize;
    ComboBox* stepSizeUnit;
    KeypadLineEdit* steps;
    KeypadLineEdit* totalTime;
    ComboBox* totalTimeUnit;
    KeypadLineEdit* stepTime;
    ComboBox* stepTimeUnit;
    // Member pointers into LC_MODULATIONS_DATA, each giving the value and then its lower and upper
    // limit.
    Number startField, startMin, startMax;
    Number stopField, stopMin, stopMax;
    Count stepsField, stepsMin, stepsMax;
    Number stepTimeField, stepTimeMin, stepTimeMax;
    // Event-handler setters. Each result goes through succeeded, where only 0 counts as success.
    int (EventHandler::*setStart)(double);
    int (EventHandler::*setStop)(double);
    int (EventHandler::*setTime)(double);
    int (EventHandler::*setSteps)(uint32_t);
    // A format with %1 and %2 for the steps-range toast; the two views' texts differ only in
    // letter case.
    const char* stepsRangeText;
    const char* stepsTotalLabel;  // a step count whose total would pass the maximum
    bool totalWithinLimits;       // a time per step also needs a total not below the minimum
};

// Built fresh on each call from the current member pointers. The only state a copy shares with the
// screen is the flag that stopEditable points to.
sweepScreen::View sweepScreen::frequencyView()
{
    using M = LC_MODULATIONS_DATA;
    // Frequency view: unit combos are present, and step-time totals are checked against the
    // maximum only.
    return {true,
            &m_frswStopEditable,
            m_frswStartEdit,
            m_frswStartUnit,
            m_frswStopEdit,
            m_frswStopUnit,
            m_frswStepSizeEdit,
            m_frswStepSizeUnit,
            m_frswStepsEdit,
            m_frswTotalTimeEdit,
            m_frswTotalTimeUnit,
            m_frswStepTimeEdit,
            m_frswStepTimeUnit,
            &M::FRSWeepStart,
            &M::FRSWeepStartMin,
            &M::FRSWeepStartMax,
            &M::FRSWeepStop,
            &M::FRSWeepStopMin,
            &M::FRSWeepStopMax,
            &M::FRSWeepSteps,
            &M::FRSWeepStepsMin,
            &M::FRSWeepStepsMax,
            &M::FRSWeepStepTime,
            &M::FRSWeepStepTimeMin,
            &M::FRSWeepStepTimeMax,
            &EventHandler::set_frsw_start,
            &EventHandler::set_frsw_stop,
            &EventHandler::set_frsw_time,
            &EventHandler::set_frsw_steps,
            "Steps Range %1 to %2",
            "Total Time",
            false};
}

sweepScreen::View sweepScreen::powerView()
{
    using M = LC_MODULATIONS_DATA;
    // Power view: start, stop and step size have no unit combos, values show with 2 decimals, and
    // totals must stay within both limits.
    return {false,
            &m_prswStopEditable,
            m_prswStartEdit,
            nullptr,
            m_prswStopEdit,
            nullptr,
            m_prswStepSizeEdit,
            nullptr,
            m_prswStepsEdit,
            m_prswTotalTimeEdit,
            m_prswTotalTimeUnit,
            m_prswStepTimeEdit,
            m_prswStepTimeUnit,
            &M::PRSWeepStart,
            &M::PRSWeepStartMin,
            &M::PRSWeepStartMax,
            &M::PRSWeepStop,
            &M::PRSWeepStopMin,
            &M::PRSWeepStopMax,
            &M::PRSWeepSteps,
            &M::PRSWeepStepsMin,
            &M::PRSWeepStepsMax,
            &M::PRSWeepStepTime,
            &M::PRSWeepStepTimeMin,
            &M::PRSWeepStepTimeMax,
            &EventHandler::set_prsw_start,
            &EventHandler::set_prsw_stop,
            &EventHandler::set_prsw_time,
            &EventHandler::set_prsw_steps,
            "Steps range %1 to %2",
            "Total",
            true};
}

sweepScreen::sweepScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_settingsGroup(new QGroupBox(QStringLiteral("Sweep Settings"), parent)),
      m_mainWindow(qobject_cast<MainWindow*>(parent))
{
    QGroupBox* group = m_settingsGroup;
    group->setObjectName(QStringLiteral("sweepScreen"));
    group->setStyleSheet(WIDGET_GROUP_STYLE);
    group->setGeometry(20, 135, 1070, 610);

    m_dwellLabel = addLabel(group, "Dwell Time:", {30, 350, 120, 37});
    m_typeLabel = addLabel(group, "Select Sweep Type:", {30, 45, 250, 30});
    m_startLabel = addLabel(group, "Start Frequency:", {30, 145, 250, 30});
    m_startLabel->setObjectName(QStringLiteral("sweepStartLabel"));
    m_stopLabel = addLabel(group, "Stop Frequency:", {390, 145, 190, 37});
    m_stopLabel->setObjectName(QStringLiteral("sweepStopLabel"));
    m_directionLabel = addLabel(group, "Direction:", {750, 145, 250, 37});
    m_stepsLabel = addLabel(group, "Number of steps:", {30, 245, 250, 37});
    m_cwLabel = addLabel(group, "Power(dBm):", {750, 245, 120, 37});
    m_cwLabel->setObjectName(QStringLiteral("sweepCwLabel"));
    m_stepSizeLabel = addLabel(group, "Step Size:", {390, 245, 155, 37});
    m_stepSizeLabel->setObjectName(QStringLiteral("sweepStepSizeLabel"));
    // Frequency and Sweep start out in the pressed style; show later presses Step.
    m_frequencyButton =
        addButton(group, "Frequency", "sweepFrequencyButton", PRESSED_WIDGET_BTN_STYLE, {30, 80, 75, 30});
    m_powerButton = addButton(group, "Power", "sweepPowerButton", UNPRESSED_WIDGET_BTN_STYLE, {106, 80, 75, 30});
    // These starting icons are replaced by applyLockVisuals from the stop-editable flags.
    m_stepLockButton = addLockButton(group, "sweepStepLockButton", kLocked, {570, 255, 25, 25});
    m_stopLockButton = addLockButton(group, "sweepStopLockButton", kUnlocked, {570, 150, 25, 25});
    m_sweepButton = addButton(group, "Sweep", "sweepSweepButton", PRESSED_WIDGET_BTN_STYLE, {30, 385, 75, 37});
    m_stepButton = addButton(group, "Step", "sweepStepButton", UNPRESSED_WIDGET_BTN_STYLE, {106, 385, 75, 37});

    // The frequency sweep view.
    m_frswStartUnit = addFrequencyUnits(group, "frswStartUnit", 0, {250, 180, 100, 37});
    m_frswStopUnit = addFrequencyUnits(group, "frswStopUnit", 0, {610, 180, 100, 37});
    m_frswStepSizeUnit = addFrequencyUnits(group, "frswStepSizeUnit", 1, {610, 280, 100, 37});
    m_prswFreqUnit = addFrequencyUnits(group, "prswFreqUnit", 0, {960, 280, 100, 37});
    // The total-time and step-time fields of both views share one position; showSubView leaves
    // only one pair visible.
    m_frswTotalTimeUnit = addTimeUnits(group, "frswTotalTimeUnit", {250, 460, 100, 37});
    m_frswStepTimeUnit = addTimeUnits(group, "frswStepTimeUnit", {250, 460, 100, 37});
    m_frswStartEdit =
        addEdit<vkFreqEdit>(group, m_frswStartUnit, "Start Frequency", "frswStartEdit", {30, 180, 210, 37});
    m_frswStopEdit = addEdit<vkFreqEdit>(group, m_frswStopUnit, "Stop Frequency", "frswStopEdit", {390, 180, 210, 37});
    m_frswStepSizeEdit =
        addEdit<vkFreqEdit>(group, m_frswStepSizeUnit, "Step size", "frswStepSizeEdit", {390, 280, 210, 37});
    m_frswStepsEdit = addEdit<vkNoUnitsEdit>(group, nullptr, "Steps number", "frswStepsEdit", {30, 280, 210, 37});
    m_prswFreqEdit = addEdit<vkFreqEdit>(group, m_prswFreqUnit, "CW Frequency", "prswFreqEdit", {750, 280, 200, 37});
    m_frswTotalTimeEdit =
        addEdit<vkTimeEdit>(group, m_frswTotalTimeUnit, "Dwell time", "frswTotalTimeEdit", {30, 460, 210, 37});
    m_frswStepTimeEdit =
        addEdit<vkTimeEdit>(group, m_frswStepTimeUnit, "Frequency step time", "frswStepTimeEdit", {30, 460, 210, 37});
    // Index 0 is Normal and index 1 is UpDown, the same mapping changeDirection and
    // update_from_config use.
    m_frswDirCombo = addCombo(group, "frswDirCombo", {"Normal", "UpDown"}, 0, {750, 180, 150, 37});
    m_frswPowerEdit = addEdit<vkPowerEdit>(group, nullptr, "CW Power", "frswPowerEdit", {750, 280, 150, 37});

    // The power sweep view.
    m_prswStartEdit = addEdit<vkPowerEdit>(group, nullptr, "Start Power", "prswStartEdit", {30, 180, 210, 37});
    m_prswStopEdit = addEdit<vkPowerEdit>(group, nullptr, "Stop Power", "prswStopEdit", {390, 180, 210, 37});
    m_prswStepSizeEdit =
        addEdit<vkPowerEdit>(group, nullptr, "Power step size", "prswStepSizeEdit", {390, 280, 210, 37});
    m_prswStepsEdit = addEdit<vkNoUnitsEdit>(group, nullptr, "Steps number", "prswStepsEdit", {30, 280, 210, 37});
    m_prswTotalTimeUnit = addTimeUnits(group, "prswTotalTimeUnit", {250, 460, 100, 37});
    m_prswStepTimeUnit = addTimeUnits(group, "prswStepTimeUnit", {250, 460, 100, 37});
    m_prswTotalTimeEdit =
        addEdit<vkTimeEdit>(group, m_prswTotalTimeUnit, "Dwell time", "prswTotalTimeEdit", {30, 460, 210, 37});
    m_prswStepTimeEdit =
        addEdit<vkTimeEdit>(group, m_prswStepTimeUnit, "Power step time", "prswStepTimeEdit", {30, 460, 210, 37});
    m_prswDirCombo = addCombo(group, "prswDirCombo", {"Normal", "UpDown"}, 0, {750, 180, 200, 37});

    // Parented to parent rather than to the group, so show and hide handle these two apart from
    // m_settingsGroup.
    m_enableLabel = addLabel(parent, "Enable:", {50, 250, 130, 30});
    m_enableLabel->setObjectName(QStringLiteral("sweepEnableLabel"));
    m_enableCheckBox = new QCheckBox(parent);
    m_enableCheckBox->setObjectName(QStringLiteral("sweepEnable"));
    m_enableCheckBox->setStyleSheet(WIDGET_CHECKBOX_BLUE_ICON);
    m_enableCheckBox->setGeometry(190, 250, 200, 30);

    // Until the screen is first shown: the frequency view in its Step sub-view, the stop editable.
    setVisible({m_prswStartEdit, m_prswStopEdit, m_prswStepSizeEdit, m_prswStepsEdit, m_prswFreqEdit, m_prswFreqUnit,
                m_prswDirCombo, m_prswTotalTimeEdit, m_prswTotalTimeUnit, m_prswStepTimeEdit, m_prswStepTimeUnit,
                m_frswTotalTimeEdit, m_frswTotalTimeUnit},
               false);
    // The frequency step-time pair stays visible, matching the Step sub-view. The power view is
    // drawn last, so the shared lock icons follow its flag until the next update_controls.
    applyLockVisuals(frequencyView());
    applyLockVisuals(powerView());

    connect(m_frequencyButton, &QPushButton::clicked, this, &sweepScreen::onFrswButton);
    connect(m_powerButton, &QPushButton::clicked, this, &sweepScreen::onPrswButton);
    // The main window's sweep on and off signals drive the start and stop of whichever sweeps are
    // enabled.
    if (m_mainWindow) {
        connect(m_frequencyButton, &QPushButton::clicked, m_mainWindow, &MainWindow::UpdateFRSWState);
        connect(m_powerButton, &QPushButton::clicked, m_mainWindow, &MainWindow::UpdatePRSWState);
        connect(m_mainWindow, &MainWindow::SweepModOnSignal, this, &sweepScreen::onStartButton);
        connect(m_mainWindow, &MainWindow::SweepModOffSignal, this, &sweepScreen::onModOffButton);
    }
    // Both lock buttons flip the same flag, so each click swaps which of stop and step size can be
    // edited.
    connect(m_stopLockButton, &QPushButton::clicked, this, &sweepScreen::onCalculateButton);
    connect(m_stepLockButton, &QPushButton::clicked, this, &sweepScreen::onCalculateButton);
    connect(m_sweepButton, &QPushButton::clicked, this, &sweepScreen::onSweepButton);
    connect(m_stepButton, &QPushButton::clicked, this, &sweepScreen::onStepButton);
    connect(m_frswDirCombo, &ComboBox::indexChanged, this, &sweepScreen::frswDirChanged);
    connect(m_prswDirCombo, &ComboBox::indexChanged, this, &sweepScreen::prswDirChanged);
    connect(m_enableCheckBox, &QCheckBox::stateChanged, this, &sweepScreen::onCheckboxClicked);

    const struct {
        KeypadLineEdit* edit;
        void (sweepScreen::*slot)();
    } fields[] = {
        {m_frswStartEdit, &sweepScreen::onFRSWFreqStart},       {m_frswStopEdit, &sweepScreen::onFRSWFreqStop},
        {m_frswStepSizeEdit, &sweepScreen::onFRSWFreqStepSize}, {m_frswStepsEdit, &sweepScreen::onFRSWFreqSteps},
        {m_frswTotalTimeEdit, &sweepScreen::onFRSWtime},        {m_frswStepTimeEdit, &sweepScreen::onFRSWSteptime},
        {m_frswPowerEdit, &sweepScreen::onFRSWPower},           {m_prswStartEdit, &sweepScreen::onPRSWPowStart},
        {m_prswStopEdit, &sweepScreen::onPRSWPowStop},          {m_prswStepSizeEdit, &sweepScreen::onPRSWPowStepSize},
        {m_prswStepsEdit, &sweepScreen::onPRSWPowSteps},        {m_prswTotalTimeEdit, &sweepScreen::onPRSWtime},
        {m_prswStepTimeEdit, &sweepScreen::onPRSWSteptime},     {m_prswFreqEdit, &sweepScreen::onPRSWFreq},
    };
    // valueChanged runs the matching on slot, which re-reads the edit's text.
    for (const auto& field : fields) connect(field.edit, &KeypadLineEdit::valueChanged, this, field.slot);
    const struct {
        ComboBox* combo;
        void (sweepScreen::*slot)(int);
    } units[] = {
        {m_frswStartUnit, &sweepScreen::frswStartUnitsChanged},
        {m_frswStopUnit, &sweepScreen::frswStopUnitsChanged},
        {m_frswStepSizeUnit, &sweepScreen::frswStepUnitsChanged},
        {m_frswTotalTimeUnit, &sweepScreen::frswTimeUnitsChanged},
        {m_frswStepTimeUnit, &sweepScreen::frswTimeStepUnitsChanged},
        {m_prswTotalTimeUnit, &sweepScreen::prswTimeUnitsChanged},
        {m_prswStepTimeUnit, &sweepScreen::prswTimeStepUnitsChanged},
        {m_prswFreqUnit, &sweepScreen::prswFreqUnitsChanged},
    };
    // A unit change runs the same entry path as a new value.
    for (const auto& unit : units) connect(unit.combo, &ComboBox::indexChanged, this, unit.slot);

    hide();
    logInfo(__func__, "sweepScreen: checkbox and lable for modulation are build");
}

// The widgets go with the main window's tree.
sweepScreen::~sweepScreen() = default;

KAVRI_CONFIG* sweepScreen::config() const
{
    // Null unless both the main window and its event handler exist, so a caller past this check
    // may use both.
    return m_mainWindow && m_mainWindow->eventHandler() ? m_mainWindow->workingCopy() : nullptr;
}

bool sweepScreen::succeeded(int result) const
{
    // Only 0 counts as success. Any other code is dropped after a fixed toast.
    if (result == 0) return true;
    showToast(QString::fromLatin1(kSendFailure));
    return false;
}

void sweepScreen::showToast(const QString& text) const
{
    if (m_mainWindow && m_mainWindow->toast()) m_mainWindow->toast()->showMessage(text, 0);
}

// ---- Views, sub-views and locks ----

void sweepScreen::update_controls(STATE state)
{
    // The header is reset even for a state that selects no view.
    if (m_mainWindow) m_mainWindow->setHeaderBar(QString::fromLatin1(kHeader));
    if (sweepView(state)) {
        const bool frequency = state == STATE_FRSW;
        // The frequency widgets show and the power widgets hide, or the reverse. The time pairs
        // are left to showSubView.
        setVisible({m_frswDirCombo, m_frswPowerEdit, m_frswStepSizeUnit, m_frswStepSizeEdit, m_frswStepsEdit,
                    m_frswStartUnit, m_frswStopUnit, m_frswStartEdit, m_frswStopEdit},
                   frequency);
        setVisible({m_prswFreqUnit, m_prswStartEdit, m_prswStopEdit, m_prswStepsEdit, m_prswStepSizeEdit,
                    m_prswDirCombo, m_prswFreqEdit},
                   !frequency);
        m_startLabel->setText(frequency ? QStringLiteral("Start Frequency:") : QStringLiteral("Start Power(dBm):"));
        m_stopLabel->setText(frequency ? QStringLiteral("Stop Frequency:") : QStringLiteral("Stop Power(dBm):"));
        m_stepSizeLabel->setText(frequency ? QStringLiteral("Step Size:") : QStringLiteral("Step Size(dBm):"));
        m_cwLabel->setText(frequency ? QStringLiteral("Power(dBm):") : QStringLiteral("Frequency:"));
        if (const KAVRI_CONFIG* working = config()) {
            const uint32_t bit = frequency ? MODENA_FRSW : MODENA_PRSW;
            // Signals are blocked so that setting the box from the mask does not run
            // onCheckboxClicked and send the mask back.
            const bool blocked = m_enableCheckBox->blockSignals(true);
            m_enableCheckBox->setChecked((working->CHANNEL.modulateCfg & bit) != 0);
            m_enableCheckBox->blockSignals(blocked);
        }
        applyLockVisuals(frequency ? frequencyView() : powerView());
    }
    // Stored after the redraw. showSubView and onCalculateButton read it to pick the view.
    m_currentState = state;
}

void sweepScreen::onFrswButton()
{
    m_frequencyButton->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    m_powerButton->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    update_controls(STATE_FRSW);
}

void sweepScreen::onPrswButton()
{
    m_frequencyButton->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    m_powerButton->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    update_controls(STATE_PRSW);
}

void sweepScreen::onSweepButton()
{
    m_sweepButton->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    m_stepButton->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    // showSubView ends with update_controls, which redraws the labels and locks for the current
    // state.
    showSubView(true);
}

void sweepScreen::onStepButton()
{
    m_sweepButton->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    m_stepButton->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    showSubView(false);
}

void sweepScreen::showSubView(bool sweep)
{
    // Without a sweep state no time pair changes.
    if (sweepView(m_currentState)) {
        const bool frequency = m_currentState == STATE_FRSW;
        setVisible({m_frswTotalTimeEdit, m_frswTotalTimeUnit}, frequency && sweep);
        setVisible({m_frswStepTimeEdit, m_frswStepTimeUnit}, frequency && !sweep);
        setVisible({m_prswTotalTimeEdit, m_prswTotalTimeUnit}, !frequency && sweep);
        setVisible({m_prswStepTimeEdit, m_prswStepTimeUnit}, !frequency && !sweep);
    }
    update_controls(m_currentState);
}

void sweepScreen::applyLockVisuals(const View& view)
{
    // Stop and step size are exclusive: the editable one gets the normal style and the unlocked
    // icon, and the other is grayed and disabled along with its unit combo.
    const bool stopEditable = *view.stopEditable;
    m_stopLockButton->setIcon(QIcon(QString::fromLatin1(stopEditable ? kUnlocked : kLocked)));
    m_stepLockButton->setIcon(QIcon(QString::fromLatin1(stopEditable ? kLocked : kUnlocked)));
    const struct {
        QWidget* field;
        QWidget* unit;
        bool editable;
    } fields[] = {{view.stop, view.stopUnit, stopEditable}, {view.stepSize, view.stepSizeUnit, !stopEditable}};
    for (const auto& f : fields) {
        f.field->setStyleSheet(f.editable ? WIDGET_EDIT_STYLE : WIDGET_NO_EDIT_STYLE_GRAY);
        f.field->setEnabled(f.editable);
        // The power view has null unit combos, so only its fields are disabled.
        if (f.unit) f.unit->setEnabled(f.editable);
    }
}

void sweepScreen::onCalculateButton()
{
    // Any state other than STATE_FRSW toggles the power view's flag.
    const View view = m_currentState == STATE_FRSW ? frequencyView() : powerView();
    *view.stopEditable = !*view.stopEditable;
    applyLockVisuals(view);
}

// ---- Enable box, start and stop, direction ----

void sweepScreen::onCheckboxClicked(int state)
{
    // The bit follows m_currentState rather than the box, so the view shown decides which sweep is
    // enabled.
    const auto bit = m_currentState == STATE_FRSW ? MODENA_FRSW : MODENA_PRSW;
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    if (state == Qt::Checked) {
        // Without a handler the result counts as 0, and the box stays checked.
        const int result = handler ? handler->set_modulation_enable(bit, true) : 0;
        // A nonzero result needs a handler, which comes from the main window, so m_mainWindow is
        // set for the reports below.
        if (result != 0) {
            // The host kept another mask, or the sweep conflicts with a modulation enabled.
            if (result == EventHandler::kMaskNotApplied)
                showToast(QString::fromLatin1(kSendFailure));
            else
                m_mainWindow->reportScpiError(static_cast<int>(bit), result);
            // Unchecked once this slot has returned; the uncheck runs it again and sends the mask.
            QCheckBox* box = m_enableCheckBox;
            // The box is the context object, so Qt drops the call if the box is destroyed first.
            QTimer::singleShot(0, box, [box] { box->setChecked(false); });
        }
        qDebug().noquote() << "sweepScreen::Checkbox is Checked!";
        logInfo(__func__, "sweepScreen:Checkbox is Checked!");
    } else if (state == Qt::Unchecked) {
        // Unchecking sends the disable without checking the result.
        if (handler) handler->set_modulation_enable(bit, false);
        qDebug().noquote() << "sweepScreen::Checkbox is Unchecked!";
        logInfo(__func__, "sweepScreen:Checkbox is Unchecked!");
    } else {
        // A partial state only logs and sends nothing.
        qDebug().noquote() << "sweepScreen::Checkbox is Partially Checked!";
        logInfo(__func__, "sweepScreen::Checkbox is Partially Checked!");
    }
}

void sweepScreen::onStartButton()
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    EventHandler* handler = m_mainWindow->eventHandler();
    const uint32_t mask = working->CHANNEL.modulateCfg;
    // Each sweep whose bit is in the mask and whose state is Off is switched On, so both can start
    // together.
    if ((mask & MODENA_FRSW) != 0 && working->MODULATIONS.FRSWeepState == Off) {
        qDebug().noquote() << "Frequency modulation Modulation checked";
        handler->setStateFRSW(On);
    }
    if ((mask & MODENA_PRSW) != 0 && working->MODULATIONS.PRSWeepState == Off) {
        qDebug().noquote() << "Power modulation Modulation checked";
        handler->setStatePRSW(On);
    }
    handler->isModulationsOn();
    // The enable box stays editable only while getModulationsState() returns 0.
    m_enableCheckBox->setEnabled(handler->getModulationsState() == 0);
    m_mainWindow->UpdateStatusBar();
}

void sweepScreen::onStopButton()
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    EventHandler* handler = m_mainWindow->eventHandler();
    const uint32_t mask = working->CHANNEL.modulateCfg;
    if ((mask & MODENA_FRSW) != 0 && working->MODULATIONS.FRSWeepState == On) {
        qDebug().noquote() << "Frequency modulation Modulation checked";
        handler->setStateFRSW(Off);
    }
    if ((mask & MODENA_PRSW) != 0 && working->MODULATIONS.PRSWeepState == On) {
        qDebug().noquote() << "Power modulation Modulation checked";
        handler->setStatePRSW(Off);
    }
}

void sweepScreen::onModOffButton()
{
    // Re-enabled before the config check, so the box is editable again even without a working
    // copy.
    m_enableCheckBox->setEnabled(true);
    onStopButton();
    if (config() == nullptr) return;
    m_mainWindow->eventHandler()->isModulationsOn();
    m_mainWindow->UpdateStatusBar();
}

void sweepScreen::frswDirChanged(int idx)
{
    changeDirection(idx, m_frswDirCombo, m_frswDirIndex, &EventHandler::setDirFRSW);
}

void sweepScreen::prswDirChanged(int idx)
{
    changeDirection(idx, m_prswDirCombo, m_prswDirIndex, &EventHandler::setDirPRSW);
}

void sweepScreen::changeDirection(int idx, ComboBox* combo, int& accepted, int (EventHandler::*setter)(SweepDirection))
{
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    if (!handler) return;
    // Index 0 sends normal direction; any other index sends UpDown.
    if (succeeded((handler->*setter)(idx == 0 ? SWEEP_DIR_NORMAL : SWEEP_DIR_UPDOWN))) {
        accepted = idx;
        return;
    }
    // A refused direction restores the last accepted index with signals blocked, so the revert
    // sends nothing.
    const bool blocked = combo->blockSignals(true);
    combo->setCurrentIndex(accepted);
    combo->blockSignals(blocked);
}

// ---- Show, hide, refresh ----

void sweepScreen::show()
{
    if (m_mainWindow) m_mainWindow->setHeaderBar(QString::fromLatin1(kHeader));
    // A state that names no view falls back to the frequency view.
    if (!sweepView(m_currentState)) m_currentState = STATE_FRSW;
    m_settingsGroup->show();
    m_enableLabel->show();
    m_enableCheckBox->show();
    // Every show opens the Step sub-view, with the time per step visible.
    onStepButton();
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    // Enabled when there is no handler; otherwise only while getModulationsState() returns 0.
    m_enableCheckBox->setEnabled(!handler || handler->getModulationsState() == 0);
    update_from_config(m_currentState);
}

void sweepScreen::hide()
{
    // The enable pair sits outside the group, so it is hidden separately.
    m_settingsGroup->hide();
    m_enableLabel->hide();
    m_enableCheckBox->hide();
}

void sweepScreen::update_from_config(STATE /*state*/)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    const View frequency = frequencyView();
    const View power = powerView();

    // A refresh resets both locks together with what they show.
    m_frswStopEditable = true;
    m_prswStopEditable = true;
    applyLockVisuals(power);
    applyLockVisuals(frequency);

    for (const View& view : {frequency, power}) {
        showLevel(view, view.start, sweeps.*view.startField);
        showLevel(view, view.stop, sweeps.*view.stopField);
        view.steps->setText(QString::number(sweeps.*view.stepsField));
        // With false, calculate only redraws the step size from the record and sends nothing.
        calculate(view, false);
        showTimes(view);
    }
    // The CW fields show the output record: power with 2 decimals, frequency in a unit chosen by
    // normalizeFreq.
    m_frswPowerEdit->setText(QString::number(working->ANALOGOUTPUT.Power, 'f', 2));
    normalizeFreq(m_prswFreqEdit, m_prswFreqUnit, working->ANALOGOUTPUT.Frequency, true, FromGHz);

    // The directions the record holds, so a recall shows its own.
    const struct {
        ComboBox* combo;
        int& index;
        const char* text;
        size_t size;
    } directions[] = {{m_frswDirCombo, m_frswDirIndex, sweeps.FRSWeepDir, sizeof sweeps.FRSWeepDir},
                      {m_prswDirCombo, m_prswDirIndex, sweeps.PRSWeepDir, sizeof sweeps.PRSWeepDir}};
    for (const auto& d : directions) {
        // Only the record's UpDown text selects index 1; any other text selects Normal.
        const bool upDown = std::string(d.text, strnlen(d.text, d.size)) == SweepDirectionToString[SWEEP_DIR_UPDOWN];
        d.index = upDown ? 1 : 0;
        // Signals are blocked so the recalled direction is not sent again.
        const bool blocked = d.combo->blockSignals(true);
        d.combo->setCurrentIndex(d.index);
        d.combo->blockSignals(blocked);
    }
}

// ---- Entries ----

void sweepScreen::showLevel(const View& view, QLineEdit* edit, double value) const
{
    if (!view.frequency) {
        // Power levels print with 2 decimals, so -10 shows as -10.00.
        edit->setText(QString::number(value, 'f', 2));
        return;
    }
    // The unit follows the edit: start, then stop, and otherwise the step size.
    QComboBox* unit = edit == view.start ? view.startUnit : edit == view.stop ? view.stopUnit : view.stepSizeUnit;
    normalizeFreq(edit, unit, value, true, FromGHz);
}

void sweepScreen::showStepSize(const View& view)
{
    // Needs a working copy; callers reach this only after config() has returned one.
    const LC_MODULATIONS_DATA& sweeps = config()->MODULATIONS;
    showLevel(view, view.stepSize,
              sweep::stepSize(sweeps.*view.startField, sweeps.*view.stopField, sweeps.*view.stepsField));
}

void sweepScreen::showTimes(const View& view)
{
    const LC_MODULATIONS_DATA& sweeps = config()->MODULATIONS;
    const double stepTime = sweeps.*view.stepTimeField;
    normalizeTime(view.stepTime, view.stepTimeUnit, stepTime, true);
    // The total time is redrawn from the record's steps and step time, never from its own field.
    normalizeTime(view.totalTime, view.totalTimeUnit, sweep::totalTime(sweeps.*view.stepsField, stepTime), true);
}

void sweepScreen::calculate(const View& view, bool derive)
{
    // When the stop is editable, or when not deriving, the step size is recomputed from the record
    // and shown; a locked stop is redrawn as well.
    if (*view.stopEditable || !derive) {
        showStepSize(view);
        if (!*view.stopEditable) showLevel(view, view.stop, config()->MODULATIONS.*view.stopField);
        return;
    }
    const LC_MODULATIONS_DATA& sweeps = config()->MODULATIONS;
    // When deriving, the stop comes from the record's start and steps and the step size shown in
    // its field, converted with its unit. If stopFor yields nothing, no stop is sent.
    double step = fieldValue(view.stepSize);
    if (view.frequency) step = normalizeFreq(view.stepSize, view.stepSizeUnit, step, false, FromGHz);
    // The host refuses a stop out of its range; no range test here.
    if (const auto stop = sweep::stopFor(sweeps.*view.startField, step, sweeps.*view.stepsField))
        succeeded((m_mainWindow->eventHandler()->*view.setStop)(*stop));
    // Redrawn from the record, so a refused stop shows the old one.
    showLevel(view, view.stop, sweeps.*view.stopField);
}

void sweepScreen::enterEndpoint(const View& view, Endpoint endpoint, double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    const bool start = endpoint == Endpoint::Start;
    KeypadLineEdit* edit = start ? view.start : view.stop;
    const View::Number held = start ? view.startField : view.stopField;
    // The opposite endpoint, used to refuse a start equal to the stop.
    const double other = sweeps.*(start ? view.stopField : view.startField);
    const double minimum = sweeps.*(start ? view.startMin : view.stopMin);
    const double maximum = sweeps.*(start ? view.startMax : view.stopMax);

    double entered = value;
    bool inRange = true;
    if (view.frequency) {
        // normalizeFreq converts the entry with its unit and checks it against the limits; entered
        // receives the converted value.
        inRange = normalizeFreq(edit, start ? view.startUnit : view.stopUnit, value, false, FromGHz, minimum, maximum,
                                m_mainWindow->toast(), &entered, QString());
        // An unchanged value returns early, with no send and no redraw.
        if (entered == sweeps.*held) return;
    } else {
        if (entered == sweeps.*held) return;
        // Power entries are compared as given; an out-of-range one only raises the range toast.
        inRange = withinRange(entered, minimum, maximum);
        if (!inRange) normalizePowerRange(m_mainWindow->toast(), minimum, maximum, QString());
    }
    bool accepted = false;
    if (inRange) {
        // Equal endpoints are refused with a toast, and nothing is sent.
        if (entered == other)
            showToast(start ? QStringLiteral("start equal to stop") : QStringLiteral("Stop equal to start"));
        else
            accepted = succeeded((m_mainWindow->eventHandler()->*(start ? view.setStart : view.setStop))(entered));
    }
    showLevel(view, edit, sweeps.*held);
    // A stop is derived only after a successful send, so with the stop locked a new start moves
    // the stop with it.
    calculate(view, accepted);
}

void sweepScreen::enterStepSize(const View& view, double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    double step = value;
    // A frequency step is converted with its unit; a power step is used as entered.
    if (view.frequency) step = normalizeFreq(view.stepSize, view.stepSizeUnit, value, false, FromGHz);
    if (const auto stop = sweep::stopFor(sweeps.*view.startField, step, sweeps.*view.stepsField)) {
        const double minimum = sweeps.*view.stopMin;
        const double maximum = sweeps.*view.stopMax;
        // The derived stop, not the step, is range-checked against the stop limits, and the toast
        // is labelled Stop.
        if (!withinRange(*stop, minimum, maximum)) {
            if (view.frequency)
                normalizeFreqRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Stop"));
            else
                normalizePowerRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Stop"));
        } else {
            succeeded((m_mainWindow->eventHandler()->*view.setStop)(*stop));
        }
    }
    // The step size is redrawn from the record's start, stop and steps, not from the text typed.
    showStepSize(view);
    showLevel(view, view.stop, sweeps.*view.stopField);
}

void sweepScreen::enterSteps(const View& view, double steps)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    // Compared as a double with the stored count, so 10.0 against 10 returns early.
    if (steps == sweeps.*view.stepsField) return;
    const uint32_t minimum = sweeps.*view.stepsMin;
    const uint32_t maximum = sweeps.*view.stepsMax;
    bool accepted = false;
    // Compared before the cut, so no entry overflows the conversion.
    if (!withinRange(steps, minimum, maximum)) {
        showToast(QString::fromLatin1(view.stepsRangeText).arg(minimum).arg(maximum));
    } else if (sweeps.*view.stepTimeField * steps > sweeps.*view.stepTimeMax) {
        // A count whose steps multiplied by the step time pass the step-time maximum is refused:
        // with step time 2 and maximum 100, 51 steps give 102.
        normalizeTimeRange(m_mainWindow->toast(), sweeps.*view.stepTimeMin, sweeps.*view.stepTimeMax,
                           QString::fromLatin1(view.stepsTotalLabel));
    } else {
        // trunc drops the fraction, so 12.9 is sent as 12.
        accepted = succeeded((m_mainWindow->eventHandler()->*view.setSteps)(static_cast<uint32_t>(std::trunc(steps))));
    }
    view.steps->setText(QString::number(sweeps.*view.stepsField));
    // With the count accepted and the stop locked, the stop is derived again for the new count;
    // otherwise the step size is redrawn.
    calculate(view, accepted);
    normalizeTime(view.totalTime, view.totalTimeUnit,
                  sweep::totalTime(sweeps.*view.stepsField, sweeps.*view.stepTimeField), true);
}

void sweepScreen::enterTotalTime(const View& view, double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    // The entry in whole nanoseconds, after its unit is applied by normalizeTime and the result is
    // passed through sweep::wholeNanoseconds.
    const double total = sweep::wholeNanoseconds(normalizeTime(view.totalTime, view.totalTimeUnit, value, false));
    // Without steps there is no time per step to send.
    if (const auto stepTime = sweep::stepTimeFor(total, sweeps.*view.stepsField)) {
        // A step time equal to the record's returns with no toast and no redraw.
        if (*stepTime == sweeps.*view.stepTimeField) return;
        const double minimum = sweeps.*view.stepTimeMin;
        const double maximum = sweeps.*view.stepTimeMax;
        // The total is checked against the step-time limits first, then the derived step time
        // against the same limits.
        if (!withinRange(total, minimum, maximum))
            normalizeTimeRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Total"));
        else if (!withinRange(*stepTime, minimum, maximum))
            normalizeTimeRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Step"));
        else
            succeeded((m_mainWindow->eventHandler()->*view.setTime)(*stepTime));
    }
    // Both time fields are redrawn from the record, accepted or not.
    showTimes(view);
}

void sweepScreen::enterStepTime(const View& view, double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& sweeps = working->MODULATIONS;
    const double stepTime = sweep::wholeNanoseconds(normalizeTime(view.stepTime, view.stepTimeUnit, value, false));
    // An unchanged step time returns before any check or redraw.
    if (stepTime == sweeps.*view.stepTimeField) return;
    const double minimum = sweeps.*view.stepTimeMin;
    const double maximum = sweeps.*view.stepTimeMax;
    const double total = sweep::totalTime(sweeps.*view.stepsField, stepTime);
    // The step time must be within its limits. For the total, the frequency view checks only the
    // maximum, while the power view also requires it to reach the minimum.
    if (!withinRange(stepTime, minimum, maximum))
        normalizeTimeRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Step"));
    else if (view.totalWithinLimits ? !withinRange(total, minimum, maximum) : total > maximum)
        normalizeTimeRange(m_mainWindow->toast(), minimum, maximum, QStringLiteral("Total"));
    else
        succeeded((m_mainWindow->eventHandler()->*view.setTime)(stepTime));
    showTimes(view);
}

// These setters only pick the view and endpoint; the shared helpers do the checking and sending.
void sweepScreen::setFRSWFreqStart(double value)
{
    enterEndpoint(frequencyView(), Endpoint::Start, value);
}

void sweepScreen::setFRSWFreqStop(double value)
{
    enterEndpoint(frequencyView(), Endpoint::Stop, value);
}

void sweepScreen::setFRSWFreqStepSize(double value)
{
    enterStepSize(frequencyView(), value);
}

void sweepScreen::setFRSWFreqSteps(double steps)
{
    enterSteps(frequencyView(), steps);
}

void sweepScreen::setFRSWtime(double value)
{
    enterTotalTime(frequencyView(), value);
}

void sweepScreen::setFRSWSteptime(double value)
{
    enterStepTime(frequencyView(), value);
}

void sweepScreen::setPRSWPowStart(double dbm)
{
    enterEndpoint(powerView(), Endpoint::Start, dbm);
}

void sweepScreen::setPRSWPowStop(double dbm)
{
    enterEndpoint(powerView(), Endpoint::Stop, dbm);
}

void sweepScreen::setPRSWPowStepSize(double step)
{
    enterStepSize(powerView(), step);
}

void sweepScreen::setPRSWPowSteps(double steps)
{
    enterSteps(powerView(), steps);
}

void sweepScreen::setPRSWtime(double value)
{
    enterTotalTime(powerView(), value);
}

void sweepScreen::setPRSWSteptime(double value)
{
    enterStepTime(powerView(), value);
}

void sweepScreen::setFRSWPower(double dbm)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_ANALOGOUTPUT_DATA& output = working->ANALOGOUTPUT;
    // An unchanged power returns without a redraw or a status update.
    if (dbm == output.Power) return;
    if (!withinRange(dbm, output.PowerMin, output.PowerMax))
        normalizePowerRange(m_mainWindow->toast(), output.PowerMin, output.PowerMax, QString());
    else
        succeeded(m_mainWindow->eventHandler()->set_power(dbm));
    // The status bar and field refresh after any attempt, so a refused power shows the stored one.
    m_mainWindow->UpdateStatusBar();
    m_frswPowerEdit->setText(QString::number(output.Power, 'f', 2));
}

void sweepScreen::setPRSWFreq(double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_ANALOGOUTPUT_DATA& output = working->ANALOGOUTPUT;
    // hz is compared with the stored frequency before the range result is used, so an unchanged
    // value ends here.
    double hz = 0;
    const bool inRange = normalizeFreq(m_prswFreqEdit, m_prswFreqUnit, value, false, FromGHz, output.FrequencyMin,
                                       output.FrequencyMax, m_mainWindow->toast(), &hz, QString());
    if (hz == output.Frequency) return;
    if (inRange) succeeded(m_mainWindow->eventHandler()->set_frequency(hz));
    // Redrawn from the record in the unit normalizeFreq picks.
    normalizeFreq(m_prswFreqEdit, m_prswFreqUnit, output.Frequency, true, FromGHz);
    m_mainWindow->UpdateStatusBar();
}

// ---- Field and unit slots: the number shown, in the unit now selected ----

void sweepScreen::onFRSWFreqStart()
{
    // Reads the text shown; the entry helper applies the unit.
    setFRSWFreqStart(fieldValue(m_frswStartEdit));
}

void sweepScreen::onFRSWFreqStop()
{
    setFRSWFreqStop(fieldValue(m_frswStopEdit));
}

void sweepScreen::onFRSWFreqStepSize()
{
    setFRSWFreqStepSize(fieldValue(m_frswStepSizeEdit));
}

void sweepScreen::onFRSWFreqSteps()
{
    setFRSWFreqSteps(fieldValue(m_frswStepsEdit));
}

void sweepScreen::onFRSWtime()
{
    setFRSWtime(fieldValue(m_frswTotalTimeEdit));
}

void sweepScreen::onFRSWSteptime()
{
    setFRSWSteptime(fieldValue(m_frswStepTimeEdit));
}

void sweepScreen::onFRSWPower()
{
    setFRSWPower(fieldValue(m_frswPowerEdit));
}

void sweepScreen::onPRSWPowStart()
{
    setPRSWPowStart(fieldValue(m_prswStartEdit));
}

void sweepScreen::onPRSWPowStop()
{
    setPRSWPowStop(fieldValue(m_prswStopEdit));
}

void sweepScreen::onPRSWPowStepSize()
{
    setPRSWPowStepSize(fieldValue(m_prswStepSizeEdit));
}

void sweepScreen::onPRSWPowSteps()
{
    setPRSWPowSteps(fieldValue(m_prswStepsEdit));
}

void sweepScreen::onPRSWtime()
{
    setPRSWtime(fieldValue(m_prswTotalTimeEdit));
}

void sweepScreen::onPRSWSteptime()
{
    setPRSWSteptime(fieldValue(m_prswStepTimeEdit));
}

void sweepScreen::onPRSWFreq()
{
    setPRSWFreq(fieldValue(m_prswFreqEdit));
}

void sweepScreen::frswStartUnitsChanged(int /*idx*/)
{
    // The new index is ignored, because the entry path reads the combo itself.
    onFRSWFreqStart();
}

void sweepScreen::frswStopUnitsChanged(int /*idx*/)
{
    onFRSWFreqStop();
}

void sweepScreen::frswStepUnitsChanged(int /*idx*/)
{
    onFRSWFreqStepSize();
}

void sweepScreen::frswTimeUnitsChanged(int /*idx*/)
{
    onFRSWtime();
}

void sweepScreen::frswTimeStepUnitsChanged(int /*idx*/)
{
    onFRSWSteptime();
}

void sweepScreen::prswTimeUnitsChanged(int /*idx*/)
{
    onPRSWtime();
}

void sweepScreen::prswTimeStepUnitsChanged(int /*idx*/)
{
    onPRSWSteptime();
}

void sweepScreen::prswFreqUnitsChanged(int /*idx*/)
{
    onPRSWFreq();
}

}  // namespace OrvakElec::HandheldGui
