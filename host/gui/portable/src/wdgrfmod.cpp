/*
 * Builds the modulation panel of the handheld window and moves its parameters between the keypad
 * fields, the current channel's configuration and the event handler. A row of tabs chooses AM, FM,
 * PM or Pulse. The widgets of all four panels sit at shared places on one group box, and
 * update_static_controls shows only those of the chosen panel. An edited field goes through a bn*
 * slot to checkFrequency or checkPlain, which test it against the limits in the configuration,
 * then to finishFrequency or finishPlain, which send it and redisplay the stored value. The enable
 * boxes and the On and Off buttons drive the handler's per-modulation enable and state setters.
 */
#include "gui_portable/wdgrfmod.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/mainwindow.h"
#include "qtlog/logmanager.h"
#include "wdgrfmod_style.h"

#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <initializer_list>

namespace OrvakElec::HandheldGui {
namespace {

// The width of each modulation tab; the strip's width is this times the number of visible tabs.
constexpr int kTabWidth = 100;

// The return of parseDouble is ignored, so the value is 0 unless parseDouble writes it.
double fieldValue(const QLineEdit* edit)
{
    double value = 0;
    parseDouble(edit->text(), value);
    return value;
}

// __FILE__ and __LINE__ expand inside this helper, so each entry carries this helper's file and
// line; only the function name comes from the caller. Nothing is logged without a logger instance.
void logInfo(const char* function, const char* text)
{
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, __LINE__, nullptr, QtInfoMsg, QString::fromLatin1(text));
}

QLabel* panelLabel(QWidget* box, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, box);
    label->setStyleSheet(WIDGET_LBL_STYLE);
    label->setGeometry(place);
    return label;
}

// The order of the unit list sets what each index means; start picks the unit shown first, e.g. 1
// selects KHz in the MHz, KHz, Hz list.
ComboBox* unitCombo(QWidget* box, const char* name, std::initializer_list<const char*> units, int start,
                    const QRect& place)
{
    auto* combo = new ComboBox(box);
    combo->setObjectName(QString::fromLatin1(name));
    for (const char* unit : units) combo->addItem(QString::fromUtf8(unit));
    combo->setCurrentIndex(start);
    combo->setStyleSheet(WIDGET_COMBO_STYLE);
    combo->setGeometry(place);
    return combo;
}

// Edit must be constructible from (parent, unit combo, title); fields without units pass a null
// combo.
template <typename Edit>
Edit* paramField(QWidget* box, ComboBox* combo, const char* name, const char* title, const QRect& place)
{
    auto* edit = new Edit(box, combo, QString::fromLatin1(title));
    edit->setObjectName(QString::fromLatin1(name));
    edit->setStyleSheet(WIDGET_EDIT_STYLE);
    edit->setAlignment(Qt::AlignCenter);
    edit->setGeometry(place);
    return edit;
}

// Shared places of every panel, in the group box.
const QRect kFirstRow(25, 145, 200, 37);
// The second row sits 80 pixels below the first; each combo sits to the right of its field at the
// same height.
const QRect kSecondRow(25, 225, 200, 37);
const QRect kFirstCombo(240, 145, 100, 37);
const QRect kSecondCombo(240, 225, 100, 37);

}  // namespace

// One frequency-shaped field: its widgets, stored value, limits and setter.
struct rfModulationsWidget::FrequencyRow {
    vkFreqEdit* edit;
    ComboBox* combo;
    // The factor handed to normalizeFreq with the combo. The AM row uses FromKHz, matching its
    // combo, whose first entry is KHz; the others use FromMHz.
    translations set;
    // Member pointers into LC_MODULATIONS_DATA. They are applied to the current channel's data on
    // each use, so a row holds no copied values.
    double LC_MODULATIONS_DATA::*stored;
    double LC_MODULATIONS_DATA::*minimum;
    double LC_MODULATIONS_DATA::*maximum;
    // The handler call that sends the value; a nonzero return produces the failure toast.
    int (EventHandler::*setter)(double);
};

// One plain field (no unit combo): the range text names its unit.
struct rfModulationsWidget::PlainRow {
    QLineEdit* edit;
    double LC_MODULATIONS_DATA::*stored;
    double LC_MODULATIONS_DATA::*minimum;
    double LC_MODULATIONS_DATA::*maximum;
    int (EventHandler::*setter)(double);
    // The format for the out-of-range toast; %1 and %2 receive the minimum and maximum.
    const char* rangeText;
};

// One modulation the On and Off buttons switch.
struct rfModulationsWidget::SwitchRow {
    QCheckBox* box;
    // Points into the channel configuration; On and Off read it to skip modulations already in the
    // wanted state.
    const OnOff* state;
    int (EventHandler::*setter)(OnOff);
    const char* debugLine;
};

rfModulationsWidget::rfModulationsWidget(QWidget* mainWindow, QWidget* box, EventHandler* handler, int tabHeight)
    : QWidget(box), m_eventHandler(handler), m_tabLayout(new QGridLayout(this)),
      m_mainWindow(qobject_cast<MainWindow*>(mainWindow))
{
    setObjectName(QStringLiteral("modulationTabs"));
    setStyleSheet(MOD_WIDGET_STYLE);
    m_tabLayout->setGeometry(QRect(0, 0, 5 * kTabWidth, tabHeight));
    m_tabLayout->setSpacing(1);
    m_tabLayout->setContentsMargins(0, 0, 0, 0);

    const struct {
        STATE state;
        const char* text;
    } tabs[] = {
        {STATE_AM, "AM"}, {STATE_FM, "FM"}, {STATE_PM, "PM"}, {STATE_PULSE, "Pulse"}, {STATE_PATTERN_TABLE, "Pattern"}};
    // The tab order fixes the indexes used below: 3 is Pulse and 4 is Pattern.
    for (const auto& tab : tabs)
        m_tabs.push_back(new IntfButtonMod(this, {tab.state}, QString::fromLatin1(tab.text), kTabWidth, tabHeight));

    // Options are read once: the panel's tabs are fixed for the program's life.
    const KAVRI_CONFIG* working = config();
    // With no configuration the options text is empty, so both the Pulse and Pattern tabs are
    // hidden. The sizeof below does not evaluate its operand, so a null working pointer is never
    // read there.
    const char* options = working ? working->SYSTEM.Options : "";
    const QString optionText =
        QString::fromUtf8(options, static_cast<int>(strnlen(options, sizeof working->SYSTEM.Options)));
    int visibleTabs = 5;
    if (!optionText.contains(QLatin1String("PLS"))) {
        m_tabs[3]->hide();
        --visibleTabs;
    }
    if (!optionText.contains(QLatin1String("PAT"))) {
        m_tabs[4]->hide();
        --visibleTabs;
    }
    // e.g. without PAT the strip is 4 × 100 = 400 pixels wide. Hidden tabs still get a grid
    // column.
    setGeometry(15, 45, kTabWidth * visibleTabs, tabHeight);
    for (size_t column = 0; column < m_tabs.size(); ++column) {
        connect(m_tabs[column], &QPushButton::clicked, this, &rfModulationsWidget::onModBnClicked);
        m_tabLayout->addWidget(m_tabs[column], 0, static_cast<int>(column));
    }

    auto* separator = new QLabel(box);
    separator->setStyleSheet(WIDGET_BRD_STYLE);
    separator->setGeometry(10, 80, 1000, 3);

    // All five boxes share one place; update_static_controls shows only the chosen panel's box.
    const auto enableBox = [box](const char* name) {
        auto* check = new QCheckBox(box);
        check->setObjectName(QString::fromLatin1(name));
        check->setStyleSheet(WIDGET_CHECKBOX_BLUE_ICON);
        check->setGeometry(170, 83, 200, 30);
        return check;
    };
    m_amEnable = enableBox("amEnable");
    m_fmEnable = enableBox("fmEnable");
    m_pmEnable = enableBox("pmEnable");
    m_pulseEnable = enableBox("pulseEnable");
    m_patternEnable = enableBox("patternEnable");
    const QRect enablePlace(30, 80, 130, 30);
    m_amEnableLabel = panelLabel(box, QStringLiteral("Enable AM:"), enablePlace);
    m_fmEnableLabel = panelLabel(box, QStringLiteral("Enable FM:"), enablePlace);
    m_pmEnableLabel = panelLabel(box, QStringLiteral("Enable PM:"), enablePlace);
    m_pulseEnableLabel = panelLabel(box, QStringLiteral("Enable Pulse:"), enablePlace);
    m_patternEnableLabel = panelLabel(box, QStringLiteral("Enable Pattern:"), QRect(30, 80, 140, 30));
    logInfo(__func__, "rfModulationsWidget: checkbox and lable for modulation are build");

    // The two parameter captions are shared by every panel and relabelled when the panel changes.
    m_firstLabel = panelLabel(box, QString(), QRect(30, 110, 200, 30));
    m_firstLabel->setObjectName(QStringLiteral("firstParameterLabel"));
    m_secondLabel = panelLabel(box, QString(), QRect(30, 190, 200, 30));
    m_secondLabel->setObjectName(QStringLiteral("secondParameterLabel"));

    // AM's combo is wider than the shared combo places and lists only KHz and Hz.
    m_amFrequencyUnits = unitCombo(box, "amFrequencyUnits", {"KHz", "Hz"}, 0, QRect(235, 145, 130, 37));
    m_amFrequency = paramField<vkFreqEdit>(box, m_amFrequencyUnits, "amFrequency", "AM Frequency", kFirstRow);
    m_amDepth = paramField<vkPercentEdit>(box, nullptr, "amDepth", "AM Depth", kSecondRow);
    m_fmFrequencyUnits = unitCombo(box, "fmFrequencyUnits", {"MHz", "KHz", "Hz"}, 1, kFirstCombo);
    m_fmFrequency = paramField<vkFreqEdit>(box, m_fmFrequencyUnits, "fmFrequency", "FM Frequency", kFirstRow);
    m_fmDeviationUnits = unitCombo(box, "fmDeviationUnits", {"MHz", "KHz", "Hz"}, 0, kSecondCombo);
    m_fmDeviation = paramField<vkFreqEdit>(box, m_fmDeviationUnits, "fmDeviation", "FM Deviation", kSecondRow);
    m_pmFrequencyUnits = unitCombo(box, "pmFrequencyUnits", {"MHz", "KHz", "Hz"}, 0, kFirstCombo);
    m_pmFrequency = paramField<vkFreqEdit>(box, m_pmFrequencyUnits, "pmFrequency", "PM Frequency", kFirstRow);
    m_pmDeviation = paramField<vkPhaseEdit>(box, nullptr, "pmDeviation", "PM Deviation", kSecondRow);
    m_pulseWidthUnits = unitCombo(box, "pulseWidthUnits", {"ns", "\u00b5s", "ms", "s"}, 0, kFirstCombo);
    m_pulseWidth = paramField<vkTimeEdit>(box, m_pulseWidthUnits, "pulseWidth", "Pulse width", kFirstRow);
    m_pulseRateUnits = unitCombo(box, "pulseRateUnits", {"MHz", "KHz", "Hz"}, 0, kSecondCombo);
    m_pulseRate = paramField<vkFreqEdit>(box, m_pulseRateUnits, "pulseRate", "Pulse rate", kSecondRow);

    m_sourceLabel = panelLabel(box, QStringLiteral("Source:"), QRect(390, 197, 200, 26));
    m_internal = new QPushButton(QStringLiteral("Internal"), box);
    m_internal->setObjectName(QStringLiteral("sourceInternal"));
    m_internal->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    m_internal->setGeometry(385, 230, 70, 30);
    m_external = new QPushButton(QStringLiteral("External"), box);
    m_external->setObjectName(QStringLiteral("sourceExternal"));
    m_external->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    m_external->setGeometry(456, 230, 70, 30);

    // Each valueChanged reaches the bn* slot for that field, which checks, sends and redisplays
    // the value.
    connect(m_amFrequency, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetFrequencyAM);
    connect(m_amDepth, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetDepthAM);
    connect(m_fmFrequency, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetFrequencyFM);
    connect(m_fmDeviation, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetDeviationFM);
    connect(m_pmFrequency, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetFrequencyPM);
    connect(m_pmDeviation, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetDeviationPM);
    connect(m_pulseWidth, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::bnSetTimePulse);
    connect(m_pulseRate, &KeypadLineEdit::valueChanged, this, &rfModulationsWidget::onSetPulseFrequency);
    connect(m_internal, &QPushButton::clicked, this, &rfModulationsWidget::onSrcInternalButton);
    connect(m_external, &QPushButton::clicked, this, &rfModulationsWidget::onSrcExternalButton);
    // A unit change runs the same entry path as an edit of that field.
    connect(m_amFrequencyUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::freqAMUnitsChanged);
    connect(m_fmFrequencyUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::freqFMUnitsChanged);
    connect(m_fmDeviationUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::devFMUnitsChanged);
    connect(m_pmFrequencyUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::freqPMUnitsChanged);
    connect(m_pulseRateUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::freqPulseUnitsChanged);
    connect(m_pulseWidthUnits, &ComboBox::indexChanged, this, &rfModulationsWidget::timePulseUnitsChanged);
    // stateChanged also fires for changes made in code; setChecksFromConfig blocks signals so that
    // mirroring the configuration sends nothing.
    connect(m_amEnable, &QCheckBox::stateChanged, this, &rfModulationsWidget::onAMCheckboxClicked);
    connect(m_fmEnable, &QCheckBox::stateChanged, this, &rfModulationsWidget::onFMCheckboxClicked);
    connect(m_pmEnable, &QCheckBox::stateChanged, this, &rfModulationsWidget::onPMCheckboxClicked);
    connect(m_pulseEnable, &QCheckBox::stateChanged, this, &rfModulationsWidget::onPulseCheckboxClicked);
    connect(m_patternEnable, &QCheckBox::stateChanged, this, &rfModulationsWidget::onPattCheckboxClicked);

    // Shows only the widgets of the panel in m_currentPanel, if that state lies from AM to Pulse.
    update_static_controls(m_currentPanel);
}

// The widgets go with the widget tree.
rfModulationsWidget::~rfModulationsWidget() = default;

KAVRI_CONFIG* rfModulationsWidget::config() const
{
    // Null when there is no handler or no configuration array; each caller in this file tests for
    // null.
    if (!m_eventHandler || !m_eventHandler->channelConfigs) return nullptr;
    // The data always belongs to the handler's current channel, so after a channel switch the next
    // refresh shows the other channel's values.
    return &m_eventHandler->channelConfigs[m_eventHandler->currentChannel];
}

void rfModulationsWidget::failureToast() const
{
    if (m_mainWindow && m_mainWindow->toast())
        m_mainWindow->toast()->showMessage(QStringLiteral("command send failure"), 0);
}

// PulseRate, and any value not listed, reaches the return after the switch.
rfModulationsWidget::FrequencyRow rfModulationsWidget::frequencyRow(FrequencyField field) const
{
    using M = LC_MODULATIONS_DATA;
    switch (field) {
    case FrequencyField::AmFrequency:
        return {m_amFrequency,    m_amFrequencyUnits,        FromKHz, &M::AMModFreq, &M::AMModFreqMin,
                &M::AMModFreqMax, &EventHandler::set_am_freq};
    case FrequencyField::FmFrequency:
        return {m_fmFrequency,    m_fmFrequencyUnits,        FromMHz, &M::FMModFreq, &M::FMModFreqMin,
                &M::FMModFreqMax, &EventHandler::set_fm_freq};
    case FrequencyField::FmDeviation:
        return {m_fmDeviation,    m_fmDeviationUnits,       FromMHz, &M::FMModeDev, &M::FMModeDevMin,
                &M::FMModeDevMax, &EventHandler::set_fm_dev};
    case FrequencyField::PmFrequency:
        return {m_pmFrequency,    m_pmFrequencyUnits,        FromMHz, &M::PMModFreq, &M::PMModFreqMin,
                &M::PMModFreqMax, &EventHandler::set_pm_freq};
    case FrequencyField::PulseRate:
        break;
    }
    return {m_pulseRate,
            m_pulseRateUnits,
            FromMHz,
            &M::PulseMModFreq,
            &M::PulseMModFreqMin,
            &M::PulseMModFreqMax,
            &EventHandler::set_pulsem_freq};
}

rfModulationsWidget::PlainRow rfModulationsWidget::plainRow(PlainField field) const
{
    using M = LC_MODULATIONS_DATA;
    // Any field other than AmDepth yields the PM deviation row.
    if (field == PlainField::AmDepth)
        return {m_amDepth,         &M::AMModeDepth, &M::AMModeDepthMin, &M::AMModeDepthMax, &EventHandler::set_am_depth,
                "Range %1% to %2%"};
    return {m_pmDeviation,
            &M::PMModeDev,
            &M::PMModeDevMin,
            &M::PMModeDevMax,
            &EventHandler::set_pm_dev,
            "Range %1\u00b0 to %2\u00b0"};
}

// Empty when there is no configuration, so On and Off then change nothing. Pattern's state is read
// from LIST, not from MODULATIONS.
std::vector<rfModulationsWidget::SwitchRow> rfModulationsWidget::switchRows() const
{
    const KAVRI_CONFIG* working = config();
    if (!working) return {};
    const LC_MODULATIONS_DATA& mods = working->MODULATIONS;
    return {
        {m_amEnable, &mods.AMState, &EventHandler::setStateAM, "AM Modulation checked"},
        {m_fmEnable, &mods.FMState, &EventHandler::setStateFM, "FM Modulation checked"},
        {m_pmEnable, &mods.PMState, &EventHandler::setStatePM, "PM Modulation checked"},
        {m_pulseEnable, &mods.PulseMState, &EventHandler::setStatePulseM, "Pulse Modulation checked"},
        {m_patternEnable, &working->LIST.PatternState, &EventHandler::setStatePatternM, "Pattern Modulation checked"},
    };
}

// ---- parameter entry ----

bool rfModulationsWidget::checkFrequency(FrequencyField field, double value, double* hz)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return false;
    const FrequencyRow row = frequencyRow(field);
    const LC_MODULATIONS_DATA& mods = working->MODULATIONS;
    double result = 0.0;
    // The flag false, the limits and the toast go with the entered value; the return decides the
    // range check, and result receives the value that is compared and sent.
    const bool inRange = normalizeFreq(row.edit, row.combo, value, false, row.set, mods.*row.minimum, mods.*row.maximum,
                                       m_mainWindow ? m_mainWindow->toast() : nullptr, &result, QString());
    // An unchanged value is not sent. hz is written only when the value is to be sent.
    if (!inRange || result == mods.*row.stored) return false;
    if (hz) *hz = result;
    return true;
}

void rfModulationsWidget::finishFrequency(FrequencyField field, bool send, double hz)
{
    const FrequencyRow row = frequencyRow(field);
    // The redisplay runs whether or not a value was sent, so a refused, out-of-range or unchanged
    // entry gives way to the value held in the configuration.
    if (send && (m_eventHandler->*row.setter)(hz) != 0) failureToast();
    showFrequency(field);
}

void rfModulationsWidget::showFrequency(FrequencyField field)
{
    if (const KAVRI_CONFIG* working = config()) {
        const FrequencyRow row = frequencyRow(field);
        // With the flag true, normalizeFreq gets the stored value to put back into the field and
        // its combo.
        normalizeFreq(row.edit, row.combo, working->MODULATIONS.*row.stored, true, row.set);
    }
}

bool rfModulationsWidget::checkPlain(PlainField field, double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return false;
    const PlainRow row = plainRow(field);
    const LC_MODULATIONS_DATA& mods = working->MODULATIONS;
    // An equal value ends quietly. Only a differing value out of range shows the toast, e.g.
    // limits 0 and 100 give "Range 0% to 100%".
    if (value == mods.*row.stored) return false;
    if (!withinRange(value, mods.*row.minimum, mods.*row.maximum)) {
        if (m_mainWindow && m_mainWindow->toast())
            m_mainWindow->toast()->showMessage(QString::fromUtf8(row.rangeText)
                                                   .arg(QString::number(mods.*row.minimum))
                                                   .arg(QString::number(mods.*row.maximum)),
                                               0);
        return false;
    }
    // The accepted value is written back with one decimal before it is sent, e.g. 50 shows as
    // 50.0.
    row.edit->setText(QString::number(value, 'f', 1));
    return true;
}

void rfModulationsWidget::finishPlain(PlainField field, bool send, double value)
{
    const PlainRow row = plainRow(field);
    if (send && (m_eventHandler->*row.setter)(value) != 0) failureToast();
    showPlain(field);
}

void rfModulationsWidget::showPlain(PlainField field)
{
    if (const KAVRI_CONFIG* working = config()) {
        const PlainRow row = plainRow(field);
        // Uses the same one-decimal form as checkPlain.
        row.edit->setText(QString::number(working->MODULATIONS.*row.stored, 'f', 1));
    }
}

void rfModulationsWidget::showPulseWidth()
{
    if (const KAVRI_CONFIG* working = config())
        normalizeTime(m_pulseWidth, m_pulseWidthUnits, working->MODULATIONS.PulseMModeWidth, true);
}

// Checks only; bnSetFrequencyAM does the sending.
bool rfModulationsWidget::onSetFrequencyAM(double value, double* hz)
{
    return checkFrequency(FrequencyField::AmFrequency, value, hz);
}

bool rfModulationsWidget::onSetDepthAM(double value)
{
    return checkPlain(PlainField::AmDepth, value);
}

bool rfModulationsWidget::onSetFrequencyFM(double value, double* hz)
{
    return checkFrequency(FrequencyField::FmFrequency, value, hz);
}

bool rfModulationsWidget::onSetDeviationFM(double value, double* hz)
{
    return checkFrequency(FrequencyField::FmDeviation, value, hz);
}

bool rfModulationsWidget::onSetFrequencyPM(double value, double* hz)
{
    return checkFrequency(FrequencyField::PmFrequency, value, hz);
}

bool rfModulationsWidget::onSetDeviationPM(double value)
{
    return checkPlain(PlainField::PmDeviation, value);
}

// The width goes out whenever it is in range, even when it equals the stored one.
void rfModulationsWidget::onSetTimePulse(double value)
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    const LC_MODULATIONS_DATA& mods = working->MODULATIONS;
    double ns = 0.0;
    // Unlike the frequency fields there is no unchanged-value test; a failed conversion or range
    // check just skips the send.
    if (normalizeTime(m_pulseWidth, m_pulseWidthUnits, value, false, mods.PulseMModeWidthMin, mods.PulseMModeWidthMax,
                      m_mainWindow ? m_mainWindow->toast() : nullptr, &ns, QString()) &&
        m_eventHandler->set_pulsem_width(ns) != 0)
        failureToast();
    // Redisplayed from the configuration in every case, so the field ends showing the stored
    // width.
    showPulseWidth();
}

void rfModulationsWidget::onSetPulseFrequency()
{
    double hz = 0.0;
    // Reached both from the field's valueChanged and from its unit combo.
    const bool send = checkFrequency(FrequencyField::PulseRate, fieldValue(m_pulseRate), &hz);
    finishFrequency(FrequencyField::PulseRate, send, hz);
}

void rfModulationsWidget::bnSetFrequencyAM()
{
    double hz = 0.0;
    // hz stays 0 when the check fails; finishFrequency then does not send it.
    const bool send = onSetFrequencyAM(fieldValue(m_amFrequency), &hz);
    finishFrequency(FrequencyField::AmFrequency, send, hz);
}

void rfModulationsWidget::bnSetDepthAM()
{
    const double value = fieldValue(m_amDepth);
    // The parsed value is what gets sent; checkPlain has only reformatted the field text.
    finishPlain(PlainField::AmDepth, onSetDepthAM(value), value);
}

void rfModulationsWidget::bnSetFrequencyFM()
{
    double hz = 0.0;
    const bool send = onSetFrequencyFM(fieldValue(m_fmFrequency), &hz);
    finishFrequency(FrequencyField::FmFrequency, send, hz);
}

void rfModulationsWidget::bnSetDeviationFM()
{
    double hz = 0.0;
    const bool send = onSetDeviationFM(fieldValue(m_fmDeviation), &hz);
    finishFrequency(FrequencyField::FmDeviation, send, hz);
}

void rfModulationsWidget::bnSetFrequencyPM()
{
    double hz = 0.0;
    const bool send = onSetFrequencyPM(fieldValue(m_pmFrequency), &hz);
    finishFrequency(FrequencyField::PmFrequency, send, hz);
}

void rfModulationsWidget::bnSetDeviationPM()
{
    const double value = fieldValue(m_pmDeviation);
    finishPlain(PlainField::PmDeviation, onSetDeviationPM(value), value);
}

void rfModulationsWidget::bnSetTimePulse()
{
    onSetTimePulse(fieldValue(m_pulseWidth));
}

// The number shown is read again in the newly chosen unit.
void rfModulationsWidget::freqAMUnitsChanged(int /*idx*/)
{
    // e.g. with 10 shown and the unit switched to Hz, the field is checked as 10 Hz and sent if it
    // is in range and differs from the stored value.
    bnSetFrequencyAM();
}

void rfModulationsWidget::freqFMUnitsChanged(int /*idx*/)
{
    bnSetFrequencyFM();
}

void rfModulationsWidget::devFMUnitsChanged(int /*idx*/)
{
    bnSetDeviationFM();
}

void rfModulationsWidget::freqPMUnitsChanged(int /*idx*/)
{
    bnSetFrequencyPM();
}

void rfModulationsWidget::freqPulseUnitsChanged(int /*idx*/)
{
    onSetPulseFrequency();
}

void rfModulationsWidget::timePulseUnitsChanged(int /*idx*/)
{
    // Takes the same path as bnSetTimePulse.
    onSetTimePulse(fieldValue(m_pulseWidth));
}

// ---- panels and tabs ----

void rfModulationsWidget::onModBnClicked()
{
    // When the slot is called directly, sender() is null or not a tab, and nothing happens.
    auto* tab = qobject_cast<IntfButtonMod*>(sender());
    if (!tab || tab->states().empty()) return;
    const STATE state = tab->states().front();
    // Pattern has no panel here: the main window changes state instead, and m_currentPanel keeps
    // its value.
    if (state == STATE_PATTERN_TABLE) {
        if (m_mainWindow) m_mainWindow->change_state(STATE_PATTERN_TABLE, STATE_NONE);
        return;
    }
    update_static_controls(state);
}

void rfModulationsWidget::update_static_controls(STATE state)
{
    // Tabs are toggled for any state. The panel part below runs only for states from STATE_AM to
    // STATE_PULSE in enum order.
    for (IntfButtonMod* tab : m_tabs) tab->toggleButton(state);
    if (state >= STATE_AM && state <= STATE_PULSE) {
        const struct {
            STATE panel;
            const char* first;
            const char* second;
            QLabel* enableLabel;
            QCheckBox* enable;
            std::vector<QWidget*> fields;
        } panels[] = {
            {STATE_AM,
             "Frequency:",
             "Depth (%):",
             m_amEnableLabel,
             m_amEnable,
             {m_amFrequency, m_amFrequencyUnits, m_amDepth}},
            {STATE_FM,
             "Frequency:",
             "Frequency Deviation:",
             m_fmEnableLabel,
             m_fmEnable,
             {m_fmFrequency, m_fmFrequencyUnits, m_fmDeviation, m_fmDeviationUnits}},
            {STATE_PM,
             "Frequency:",
             "Phase Deviation:",
             m_pmEnableLabel,
             m_pmEnable,
             {m_pmFrequency, m_pmFrequencyUnits, m_pmDeviation}},
            {STATE_PULSE,
             "Pulse Width:",
             "Pulse repetition rate:",
             m_pulseEnableLabel,
             m_pulseEnable,
             {m_pulseWidth, m_pulseWidthUnits, m_pulseRate, m_pulseRateUnits}},
        };
        for (const auto& panel : panels) {
            // Since all panels share the same places, each panel's enable box, caption and fields
            // are shown for its own state and hidden otherwise.
            const bool shown = panel.panel == state;
            panel.enableLabel->setVisible(shown);
            panel.enable->setVisible(shown);
            for (QWidget* field : panel.fields) field->setVisible(shown);
            if (!shown) continue;
            m_firstLabel->setText(QString::fromLatin1(panel.first));
            m_secondLabel->setText(QString::fromLatin1(panel.second));
        }
        // The Pattern enable box is never shown with these panels.
        m_patternEnableLabel->hide();
        m_patternEnable->hide();
        // PM has no source choice. AM, FM and Pulse show the buttons with the mode read from the
        // configuration.
        const bool withSource = state != STATE_PM;
        m_sourceLabel->setVisible(withSource);
        m_internal->setVisible(withSource);
        m_external->setVisible(withSource);
        if (const KAVRI_CONFIG* working = config()) {
            const LC_MODULATIONS_DATA& mods = working->MODULATIONS;
            if (state == STATE_AM) showSource(mods.AMSrcMode);
            if (state == STATE_FM) showSource(mods.FMSrcMode);
            if (state == STATE_PULSE) showSource(mods.PulseMSrcMode);
        }
    }
    // Recorded for every state, including Pattern and others outside the panel range; setSource
    // and onModOffButton read it.
    m_currentPanel = state;
}

void rfModulationsWidget::showSource(const char* text)
{
    // Any text that does not match the internal name within KAVRI_TEXT_SIZE characters shows
    // External as pressed.
    const bool internal = std::strncmp(text, ModSrcModeToString[MOD_SRC_INTERNAL].c_str(), KAVRI_TEXT_SIZE) == 0;
    m_internal->setStyleSheet(internal ? PRESSED_WIDGET_BTN_STYLE : UNPRESSED_WIDGET_BTN_STYLE);
    m_external->setStyleSheet(internal ? UNPRESSED_WIDGET_BTN_STYLE : PRESSED_WIDGET_BTN_STYLE);
}

void rfModulationsWidget::updateEnableSatus(bool status)
{
    // true disables all five boxes, as onModOnButton does; false enables them again.
    for (QCheckBox* box : {m_amEnable, m_fmEnable, m_pmEnable, m_pulseEnable, m_patternEnable})
        box->setDisabled(status);
}

// ---- source ----

void rfModulationsWidget::onSrcInternalButton()
{
    setSource(MOD_SRC_INTERNAL);
}

void rfModulationsWidget::onSrcExternalButton()
{
    setSource(MOD_SRC_EXTERNAL);
}

void rfModulationsWidget::setSource(ModSrcMode source)
{
    if (!m_eventHandler) return;
    int result = 0;
    std::vector<QWidget*> fields;
    // Only AM, FM and Pulse have a source; on any other panel nothing is sent.
    switch (m_currentPanel) {
    case STATE_AM:
        result = m_eventHandler->setModSrcAM(source);
        fields = {m_amFrequency, m_amFrequencyUnits, m_amDepth};
        break;
    case STATE_FM:
        result = m_eventHandler->setModSrcFM(source);
        fields = {m_fmFrequency, m_fmFrequencyUnits, m_fmDeviation, m_fmDeviationUnits};
        break;
    case STATE_PULSE:
        result = m_eventHandler->setModSrcPulseM(source);
        fields = {m_pulseWidthUnits, m_pulseWidth, m_pulseRateUnits, m_pulseRate};
        break;
    default:
        return;
    }
    // On failure the fields and buttons keep their previous state and look.
    if (result != 0) {
        failureToast();
        return;
    }
    const bool internal = source == MOD_SRC_INTERNAL;
    // An external source disables the panel's parameter fields; an internal one enables them.
    for (QWidget* field : fields) field->setEnabled(internal);
    m_internal->setStyleSheet(internal ? PRESSED_WIDGET_BTN_STYLE : UNPRESSED_WIDGET_BTN_STYLE);
    m_external->setStyleSheet(internal ? UNPRESSED_WIDGET_BTN_STYLE : PRESSED_WIDGET_BTN_STYLE);
}

// ---- enable check boxes ----

void rfModulationsWidget::onAMCheckboxClicked(int state)
{
    enableChanged(MODENA_AM, m_amEnable, "AM", state, __func__);
}

void rfModulationsWidget::onFMCheckboxClicked(int state)
{
    enableChanged(MODENA_FM, m_fmEnable, "FM", state, __func__);
}

void rfModulationsWidget::onPMCheckboxClicked(int state)
{
    enableChanged(MODENA_PM, m_pmEnable, "PM", state, __func__);
}

void rfModulationsWidget::onPulseCheckboxClicked(int state)
{
    enableChanged(MODENA_PULSE, m_pulseEnable, "Pulse", state, __func__);
}

void rfModulationsWidget::onPattCheckboxClicked(int state)
{
    enableChanged(MODENA_PATTERN, m_patternEnable, "Patterns", state, __func__);
}

void rfModulationsWidget::enableChanged(modEnableBitMask bit, QCheckBox* box, const char* name, int state,
                                        const char* slot)
{
    // stateChanged passes an int; a value that is neither checked nor unchecked is only logged.
    if (state == Qt::Checked) {
        // Without a handler the result is 0, so the box stays checked and nothing is sent.
        const int result = m_eventHandler ? m_eventHandler->set_modulation_enable(bit, true) : 0;
        if (result != 0) {
            // The host kept another mask, or the bit conflicts with one already enabled.
            if (result == EventHandler::kMaskNotApplied)
                failureToast();
            else if (m_mainWindow)
                m_mainWindow->reportScpiError(static_cast<int>(bit), result);
            // Unchecked once the slot has returned, so the uncheck runs this slot again.
            QTimer::singleShot(0, box, [box] { box->setChecked(false); });
        }
        qDebug().noquote() << QStringLiteral("rfModulationsWidget:: %1 Checkbox is Checked!").arg(QLatin1String(name));
        logInfo(slot, "rfModulationsWidget::Checkbox is Checked!");
    } else if (state == Qt::Unchecked) {
        // A disable is sent for every uncheck, including the deferred one after a refused enable;
        // its result is not checked.
        if (m_eventHandler) m_eventHandler->set_modulation_enable(bit, false);
        qDebug().noquote()
            << QStringLiteral("rfModulationsWidget:: %1 Checkbox is Unchecked!").arg(QLatin1String(name));
        logInfo(slot, "rfModulationsWidget::Checkbox is Unchecked!");
    } else {
        qDebug().noquote() << "rfModulationsWidget::Checkbox is Partially Checked!";
        logInfo(slot, "rfModulationsWidget::Checkbox is Partially Checked!");
    }
}

void rfModulationsWidget::setChecksFromConfig()
{
    const KAVRI_CONFIG* working = config();
    if (!working) return;
    // A bit mask of enabled modulations; e.g. a mask with only MODENA_FM set leaves only the FM
    // box checked.
    const uint32_t mask = working->CHANNEL.modulateCfg;
    const struct {
        QCheckBox* box;
        modEnableBitMask bit;
    } boxes[] = {{m_amEnable, MODENA_AM},
                 {m_fmEnable, MODENA_FM},
                 {m_pmEnable, MODENA_PM},
                 {m_pulseEnable, MODENA_PULSE},
                 {m_patternEnable, MODENA_PATTERN}};
    for (const auto& b : boxes) {
        // Signals are blocked so that enableChanged does not run and send commands. The earlier
        // blocking state is restored rather than forced off.
        const bool wasBlocked = b.box->blockSignals(true);
        b.box->setChecked((mask & b.bit) != 0);
        b.box->blockSignals(wasBlocked);
    }
}

// ---- Modulation On and Off ----

void rfModulationsWidget::onModOnButton()
{
    if (!m_eventHandler) return;
    // The boxes are locked before switching on, so the user cannot change the set of enabled
    // modulations while they run.
    updateEnableSatus(true);
    for (const SwitchRow& row : switchRows()) {
        // Only checked modulations that are currently Off are switched on; unchecked ones are left
        // as they are.
        if (!row.box->isChecked() || *row.state != Off) continue;
        qDebug().noquote() << row.debugLine;
        if (row.box == m_pulseEnable) {
            // The width is checked and sent before pulse comes on; a refused width does not stop it.
            onSetTimePulse(fieldValue(m_pulseWidth));
            onSetPulseFrequency();
        }
        (m_eventHandler->*row.setter)(On);
    }
    // After all the setters, the handler's check and the status-bar refresh run once.
    m_eventHandler->isModulationsOn();
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
}

void rfModulationsWidget::onModOffButton()
{
    updateEnableSatus(false);
    // The boxes are unlocked first; the panel is then redrawn, and the status signal reports 0 for
    // the current panel.
    onModsOff();
    update_static_controls(m_currentPanel);
    emit ModStatusBarSignal(0, m_currentPanel);
}

void rfModulationsWidget::onModsOff()
{
    if (!m_eventHandler) return;
    for (const SwitchRow& row : switchRows()) {
        // Only checked modulations that are On go off; a modulation whose box is unchecked keeps
        // its state.
        if (!row.box->isChecked() || *row.state != On) continue;
        qDebug().noquote() << row.debugLine;
        (m_eventHandler->*row.setter)(Off);
    }
    m_eventHandler->isModulationsOn();
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
}

// ---- refresh ----

void rfModulationsWidget::update_from_config(STATE /*state*/)
{
    // Every field of every panel is refreshed, not only the one shown; the state argument is
    // unused.
    showFrequency(FrequencyField::AmFrequency);
    showPlain(PlainField::AmDepth);
    showFrequency(FrequencyField::FmFrequency);
    showFrequency(FrequencyField::FmDeviation);
    showFrequency(FrequencyField::PmFrequency);
    showPlain(PlainField::PmDeviation);
    showPulseWidth();
    showFrequency(FrequencyField::PulseRate);
    // Runs with signals blocked, so a refresh sends no enable command.
    setChecksFromConfig();
}

}  // namespace OrvakElec::HandheldGui
