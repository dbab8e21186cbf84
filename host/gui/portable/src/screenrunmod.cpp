/*
 * Builds the run-mode screen inside the main window and keeps its buttons and fields, the working
 * copy's run-mode record and the instrument in step. Each button slot first sends its choice
 * through the main window's event handler, and only on success presses the button and shows or
 * hides the widgets that choice governs. Source, advance and edge keywords are written into the
 * record before they are sent. Time and count entries are range-checked against the record's
 * limits, sent, and then redrawn from the record. The constructor replays the record's choices
 * through these sending slots, while update_from_config only redraws them and sends nothing.
 */
#include "gui_portable/screenrunmod.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Toast text for any nonzero result from an event-handler call.
constexpr const char* kSendFailure = "command send failure";
// Pixel sizes shared by every button, label row and entry field built below.
constexpr int kButtonWidth = 150;
constexpr int kButtonHeight = 50;
constexpr int kRowHeight = 30;
constexpr int kFieldHeight = 45;

// The text of a record's fixed text field, never read past its end.
std::string fieldText(const char* field, size_t size)
{
    // strnlen stops at size, so a field filled to its last byte with no terminator still yields at
    // most size characters; an 8-byte field holding 8 letters gives an 8-character string.
    return std::string(field, strnlen(field, size));
}

QLabel* addLabel(QWidget* parent, const QString& text, const QRect& geometry)
{
    // The label is owned by parent; the returned pointer is kept only where a label must later be
    // hidden or renamed.
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(WIDGET_LBL_STYLE);
    label->setGeometry(geometry);
    return label;
}

QPushButton* addButton(QWidget* parent, const QString& text, const char* name, int x, int y)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    button->setGeometry(x, y, kButtonWidth, kButtonHeight);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QComboBox* addTimeUnits(QWidget* parent, const char* name, int index, const QRect& geometry)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    // The item order fixes what an index means: 0 is ns, 1 µs, 2 ms and 3 s. The delay combo opens
    // on 0 and the timer combo on 2.
    combo->addItems({QStringLiteral("ns"), QStringLiteral("\u00b5s"), QStringLiteral("ms"), QStringLiteral("s")});
    combo->setCurrentIndex(index);
    combo->setStyleSheet(WIDGET_COMBO_STYLE);
    combo->setGeometry(geometry);
    return combo;
}

template <typename Edit>
Edit* addEdit(QWidget* parent, QComboBox* combo, const QString& title, const char* name, const QRect& geometry)
{
    // Edit must take a parent, a unit combo and a keypad title. The combo may be null, as for the
    // count field, which has no unit.
    auto* edit = new Edit(parent, combo, title);
    edit->setObjectName(QLatin1String(name));
    edit->setStyleSheet(WIDGET_EDIT_STYLE);
    edit->setAlignment(Qt::AlignCenter);
    edit->setGeometry(geometry);
    return edit;
}

// The chosen button of its group pressed, the others not.
void press(QPushButton* chosen, std::initializer_list<QPushButton*> group)
{
    // Each button in group gets a style, so passing the whole group leaves exactly one pressed
    // when chosen is in it, and none when it is not.
    for (QPushButton* button : group)
        button->setStyleSheet(button == chosen ? PRESSED_WIDGET_BTN_STYLE : UNPRESSED_WIDGET_BTN_STYLE);
}

}  // namespace

// m_mainWindow is null when parent is not a MainWindow. Every later use checks it, except in
// showTimes and showCount, whose callers check it first.
runmodeScreen::runmodeScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_mainWindow(qobject_cast<MainWindow*>(parent))
{
    // Without a working copy the fields stay empty and no initial command is sent.
    const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;

    // The outer group is parented to parent; show and hide act on it, and the trigger group inside
    // it follows.
    m_settingsGroup = new QGroupBox(QStringLiteral("Run mode Settings"), parent);
    m_settingsGroup->setObjectName(QStringLiteral("runmodeScreen"));
    m_settingsGroup->setStyleSheet(WIDGET_GROUP_STYLE);
    m_settingsGroup->setGeometry(10, 105, 1070, 645);
    // Because the trigger block sits inside the settings group, showRunMode can hide it alone
    // while the run-mode buttons stay visible.
    m_triggerGroup = new QGroupBox(QStringLiteral("Trigger Parameters"), m_settingsGroup);
    m_triggerGroup->setObjectName(QStringLiteral("triggerGroup"));
    m_triggerGroup->setStyleSheet(WIDGET_GROUP_STYLE);
    m_triggerGroup->setGeometry(10, 140, 1050, 495);

    addLabel(m_settingsGroup, QStringLiteral("Run Mode:"), {20, 35, 320, kRowHeight});
    m_contButton = addButton(m_settingsGroup, QStringLiteral("Continous"), "contButton", 20, 70);
    m_trigButton = addButton(m_settingsGroup, QStringLiteral("Trigger"), "trigButton", 190, 70);

    // Left column: source, advance, slope and delay.
    addLabel(m_triggerGroup, QStringLiteral("Trigger Source:"), {20, 35, 490, kRowHeight});
    m_timerSourceButton = addButton(m_triggerGroup, QStringLiteral("Internal"), "timerSourceButton", 20, 70);
    m_extSourceButton = addButton(m_triggerGroup, QStringLiteral("External"), "extSourceButton", 190, 70);
    m_busSourceButton = addButton(m_triggerGroup, QStringLiteral("Bus"), "busSourceButton", 360, 70);
    addLabel(m_triggerGroup, QStringLiteral("Trigger Advance:"), {20, 140, 490, kRowHeight});
    m_onceButton = addButton(m_triggerGroup, QStringLiteral("Once"), "onceButton", 20, 175);
    m_stepButton = addButton(m_triggerGroup, QStringLiteral("Step"), "stepButton", 190, 175);
    addLabel(m_triggerGroup, QStringLiteral("Trigger Slope:"), {20, 245, 490, kRowHeight});
    m_posButton = addButton(m_triggerGroup, QStringLiteral("Positive"), "posButton", 20, 280);
    m_negButton = addButton(m_triggerGroup, QStringLiteral("Negative"), "negButton", 190, 280);
    // Pressed here so that a slope is shown even when the record's edge matches neither keyword
    // and neither slope slot runs below.
    press(m_posButton, {m_posButton, m_negButton});
    addLabel(m_triggerGroup, QStringLiteral("Trigger Delay:"), {20, 350, 490, kRowHeight});
    m_delayUnit = addTimeUnits(m_triggerGroup, "delayUnit", 0, {240, 385, 100, kFieldHeight});
    m_delayEdit = addEdit<vkTimeEdit>(m_triggerGroup, m_delayUnit, QStringLiteral("Trigger Delay"), "delayEdit",
                                      {20, 385, 210, kFieldHeight});

    // Right column: timer period and count.
    m_timerLabel = addLabel(m_triggerGroup, QStringLiteral("Trigger Timer:"), {560, 35, 460, kRowHeight});
    m_timerLabel->setObjectName(QStringLiteral("timerLabel"));
    m_timerUnit = addTimeUnits(m_triggerGroup, "timerUnit", 2, {780, 70, 100, kFieldHeight});
    m_timerEdit = addEdit<vkTimeEdit>(m_triggerGroup, m_timerUnit, QStringLiteral("Trigger Timer time"), "timerEdit",
                                      {560, 70, 210, kFieldHeight});
    m_countLabel = addLabel(m_triggerGroup, QStringLiteral("Once Count:"), {560, 140, 460, kRowHeight});
    m_countLabel->setObjectName(QStringLiteral("countLabel"));
    m_countEdit = addEdit<vkNoUnitsEdit>(m_triggerGroup, nullptr, QStringLiteral("Trigger Count"), "countEdit",
                                         {560, 175, 210, kFieldHeight});

    if (config != nullptr) {
        const LC_RUNMODE_DATA& runMode = config->RUNMODE;
        // The delay record value is printed unscaled with three decimals, beside the combo opened
        // on ns; 250 shows as 250.000.
        m_delayEdit->setText(QString::number(runMode.TriggerDelay, 'f', 3));
        // The timer value is divided by 1e6 to go with the combo opened on ms, so 2500000 shows as
        // 2.500.
        m_timerEdit->setText(QString::number(runMode.TriggerTimerTime / 1e6, 'f', 3));
        m_countEdit->setText(QString::number(runMode.TriggerCount));
    }

    QObject::connect(m_delayEdit, &KeypadLineEdit::valueChanged, this, &runmodeScreen::setTrigDelay);
    QObject::connect(m_timerEdit, &KeypadLineEdit::valueChanged, this, &runmodeScreen::setTrigTimerTime);
    // A new timer unit re-enters the number shown with that unit. The delay combo has no such
    // connection, so its unit is read only when the delay value next changes.
    QObject::connect(m_timerUnit, &QComboBox::currentTextChanged, this, &runmodeScreen::setTrigTimerTime);
    QObject::connect(m_countEdit, &KeypadLineEdit::valueChanged, this, &runmodeScreen::setTrigCount);
    // Connected before the main-window slots, so Qt runs this screen's send-and-press first on
    // each click.
    QObject::connect(m_contButton, &QPushButton::clicked, this, &runmodeScreen::onContButton);
    QObject::connect(m_trigButton, &QPushButton::clicked, this, &runmodeScreen::onTrigButton);
    if (m_mainWindow != nullptr) {
        QObject::connect(m_contButton, &QPushButton::clicked, m_mainWindow, &MainWindow::OnRunModeCont);
        QObject::connect(m_trigButton, &QPushButton::clicked, m_mainWindow, &MainWindow::OnRunModeTrig);
    }
    QObject::connect(m_timerSourceButton, &QPushButton::clicked, this, &runmodeScreen::onTimerButton);
    QObject::connect(m_extSourceButton, &QPushButton::clicked, this, &runmodeScreen::onExtButton);
    QObject::connect(m_busSourceButton, &QPushButton::clicked, this, &runmodeScreen::onBusButton);
    QObject::connect(m_onceButton, &QPushButton::clicked, this, &runmodeScreen::onOnceButton);
    QObject::connect(m_stepButton, &QPushButton::clicked, this, &runmodeScreen::onStepButton);
    QObject::connect(m_posButton, &QPushButton::clicked, this, &runmodeScreen::onPosButton);
    QObject::connect(m_negButton, &QPushButton::clicked, this, &runmodeScreen::onNegButton);

    // The screen starts hidden. The replay below still sends each recorded choice and presses its
    // buttons.
    hide();

    // The instrument starts with the working copy's run mode; an unknown source runs external.
    if (config != nullptr) {
        const LC_RUNMODE_DATA& runMode = config->RUNMODE;
        // InitMode On sends continuous mode; any other value takes the trigger path.
        if (runMode.InitMode == On)
            onContButton();
        else
            onTrigButton();
        // Index 2 of TriggerSourceToString selects the internal-timer button and index 1 the bus
        // button.
        const std::string source = fieldText(runMode.TriggerSrc, sizeof runMode.TriggerSrc);
        if (source == TriggerSourceToString[2])
            onTimerButton();
        else if (source == TriggerSourceToString[1])
            onBusButton();
        else
            onExtButton();
        // Any text other than TriggerAdvToString[0] is sent as step advance.
        if (fieldText(runMode.TriggerAdvance, sizeof runMode.TriggerAdvance) == TriggerAdvToString[0])
            onOnceButton();
        else
            onStepButton();
        // An edge that matches neither keyword sends nothing and leaves positive pressed.
        const std::string edge = fieldText(runMode.TrigEdge, sizeof runMode.TrigEdge);
        if (edge == TriggerEdgeToString[0])
            onPosButton();
        else if (edge == TriggerEdgeToString[1])
            onNegButton();
    }
}

// The widgets belong to their Qt parents, so nothing is freed here.
runmodeScreen::~runmodeScreen() = default;

void runmodeScreen::update_controls(STATE state)
{
    // Only records the state; nothing on this screen is redrawn for it.
    m_currentState = state;
}

void runmodeScreen::show()
{
    // The header bar belongs to the main window, so it is set again on each show.
    if (m_mainWindow != nullptr) m_mainWindow->setHeaderBar(QStringLiteral("   Run Mode"));
    m_settingsGroup->show();
}

void runmodeScreen::hide()
{
    m_settingsGroup->hide();
}

void runmodeScreen::update_from_config(STATE /*state*/)
{
    // Redraws from the record only. The show helpers press buttons and toggle widgets without
    // sending, unlike the on slots the constructor replays.
    const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    if (config == nullptr) return;
    const LC_RUNMODE_DATA& runMode = config->RUNMODE;

    showRunMode(runMode.InitMode == On);
    const std::string source = fieldText(runMode.TriggerSrc, sizeof runMode.TriggerSrc);
    if (source == TriggerSourceToString[2])
        showSource(m_timerSourceButton);
    else if (source == TriggerSourceToString[1])
        showSource(m_busSourceButton);
    else
        showSource(m_extSourceButton);
    // Advance shows once only for TriggerAdvToString[0]; any other text shows step.
    showAdvance(fieldText(runMode.TriggerAdvance, sizeof runMode.TriggerAdvance) == TriggerAdvToString[0]);
    const std::string edge = fieldText(runMode.TrigEdge, sizeof runMode.TrigEdge);
    // An unknown edge leaves the slope buttons as they were.
    if (edge == TriggerEdgeToString[0])
        showSlope(true);
    else if (edge == TriggerEdgeToString[1])
        showSlope(false);
    // showTimes and showCount read the working copy without checking it; the null test above
    // covers them.
    showTimes();
    showCount();
}

void runmodeScreen::onContButton()
{
    // The press changes only after the instrument accepts. A failure toasts and leaves the old
    // button pressed.
    if (m_mainWindow == nullptr || !succeeded(m_mainWindow->eventHandler()->setRunMode(true))) return;
    showRunMode(true);
}

void runmodeScreen::onTrigButton()
{
    if (m_mainWindow == nullptr || !succeeded(m_mainWindow->eventHandler()->setRunMode(false))) return;
    showRunMode(false);
}

void runmodeScreen::onTimerButton()
{
    // applyKeyword returns false when there is no working copy or the send fails, and then the old
    // source stays pressed.
    if (applyKeyword(&LC_RUNMODE_DATA::TriggerSrc, TriggerSourceToString[2], &EventHandler::setTriggerSource))
        showSource(m_timerSourceButton);
}

void runmodeScreen::onExtButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TriggerSrc, TriggerSourceToString[0], &EventHandler::setTriggerSource))
        showSource(m_extSourceButton);
}

void runmodeScreen::onBusButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TriggerSrc, TriggerSourceToString[1], &EventHandler::setTriggerSource))
        showSource(m_busSourceButton);
}

void runmodeScreen::onOnceButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TriggerAdvance, TriggerAdvToString[0], &EventHandler::setTRGadv))
        showAdvance(true);
}

void runmodeScreen::onStepButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TriggerAdvance, TriggerAdvToString[1], &EventHandler::setTRGadv))
        showAdvance(false);
}

void runmodeScreen::onPosButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TrigEdge, TriggerEdgeToString[0], &EventHandler::setTRGedge)) showSlope(true);
}

void runmodeScreen::onNegButton()
{
    if (applyKeyword(&LC_RUNMODE_DATA::TrigEdge, TriggerEdgeToString[1], &EventHandler::setTRGedge)) showSlope(false);
}

void runmodeScreen::setTrigDelay()
{
    enterTime(m_delayEdit, m_delayUnit, &LC_RUNMODE_DATA::TriggerDelay, &LC_RUNMODE_DATA::TriggerDelayMin,
              &LC_RUNMODE_DATA::TriggerDelayMax, &EventHandler::set_trig_delay);
}

void runmodeScreen::setTrigTimerTime()
{
    enterTime(m_timerEdit, m_timerUnit, &LC_RUNMODE_DATA::TriggerTimerTime, &LC_RUNMODE_DATA::TriggerTimerTimeMin,
              &LC_RUNMODE_DATA::TriggerTimerTimeMax, &EventHandler::set_trig_timer_time);
}

void runmodeScreen::setTrigCount()
{
    // Both the main window and its working copy are needed before anything is parsed or sent.
    if (m_mainWindow == nullptr || m_mainWindow->workingCopy() == nullptr) return;
    const LC_RUNMODE_DATA& runMode = m_mainWindow->workingCopy()->RUNMODE;
    double entered = 0;
    // The entry is checked against the record's limits, then std::trunc drops the fraction, so
    // 12.7 is sent as 12. A refused entry toasts the limits, as in "Range 1 to 1000".
    parseDouble(m_countEdit->text(), entered);
    // Compared as a double before the cut, so no entry overflows the conversion.
    if (withinRange(entered, runMode.TriggerCountMin, runMode.TriggerCountMax))
        succeeded(m_mainWindow->eventHandler()->set_trig_count(std::trunc(entered)));
    else
        showToast(QStringLiteral("Range %1 to %2").arg(runMode.TriggerCountMin).arg(runMode.TriggerCountMax));
    // Redrawn in every case, so a refused or failed entry is replaced by the record's count.
    showCount();
}

void runmodeScreen::enterTime(vkTimeEdit* edit, QComboBox* unit, TimeField value, TimeField minimum, TimeField maximum,
                              int (EventHandler::*setter)(double))
{
    // Delay and timer share this path; the member pointers pick the record value, its limits and
    // the handler setter.
    const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    if (config == nullptr) return;
    const LC_RUNMODE_DATA& runMode = config->RUNMODE;
    double entered = 0;
    parseDouble(edit->text(), entered);
    double ns = 0;
    // With false and the record's limits, normalizeTime turns the entry and its unit into the
    // value written to ns and returns whether that value is within the limits. Only an in-range
    // value is sent.
    if (normalizeTime(edit, unit, entered, false, runMode.*minimum, runMode.*maximum, m_mainWindow->toast(), &ns,
                      QString()))
        succeeded((m_mainWindow->eventHandler()->*setter)(ns));
    // The setter re-read the field: the host's value in the unit that suits it.
    normalizeTime(edit, unit, runMode.*value, true);
}

bool runmodeScreen::applyKeyword(KeywordField field, const std::string& keyword, int (EventHandler::*setter)(bool))
{
    KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    if (config == nullptr) return false;
    char* text = config->RUNMODE.*field;
    // At most size minus 1 bytes are copied so the terminator fits: an 8-byte field takes 7 bytes
    // of a 10-character keyword, with the NUL at index 7.
    const size_t length = std::min(keyword.size(), sizeof(config->RUNMODE.*field) - 1);
    std::memcpy(text, keyword.data(), length);
    text[length] = '\0';
    // The setter is passed no keyword and its bool argument is always false here, so the keyword
    // reaches it only through the working copy written above.
    return succeeded((m_mainWindow->eventHandler()->*setter)(false));
}

bool runmodeScreen::succeeded(int result) const
{
    // Zero is the only success code. Any other result shows one fixed toast, and the code itself
    // is dropped.
    if (result == 0) return true;
    showToast(QString::fromLatin1(kSendFailure));
    return false;
}

void runmodeScreen::showToast(const QString& text) const
{
    // Silent when there is no main window or no toast overlay.
    if (m_mainWindow != nullptr && m_mainWindow->toast() != nullptr) m_mainWindow->toast()->showMessage(text, 0);
}

void runmodeScreen::showRunMode(bool continuous)
{
    // Continuous mode hides the whole trigger group and disables the main window's manual button;
    // trigger mode enables and shows them.
    press(continuous ? m_contButton : m_trigButton, {m_contButton, m_trigButton});
    if (m_mainWindow != nullptr) m_mainWindow->SetManualBnEnable(!continuous);
    m_triggerGroup->setVisible(!continuous);
    if (!continuous) {
        // Count visibility is reset from m_onceAdvance each time the trigger group is shown.
        m_countLabel->setVisible(m_onceAdvance);
        m_countEdit->setVisible(m_onceAdvance);
    }
}

void runmodeScreen::showSource(QPushButton* chosen)
{
    press(chosen, {m_timerSourceButton, m_extSourceButton, m_busSourceButton});
    // The timer period widgets are visible only while the internal timer source is chosen.
    const bool timer = chosen == m_timerSourceButton;
    m_timerLabel->setVisible(timer);
    m_timerEdit->setVisible(timer);
    m_timerUnit->setVisible(timer);
    if (timer) {
        m_countLabel->setVisible(m_onceAdvance);
        m_countEdit->setVisible(m_onceAdvance);
    }
}

void runmodeScreen::showAdvance(bool once)
{
    press(once ? m_onceButton : m_stepButton, {m_onceButton, m_stepButton});
    // Stored for showRunMode and showSource, which later set count visibility from it.
    m_onceAdvance = once;
    m_countLabel->setVisible(once);
    m_countEdit->setVisible(once);
}

void runmodeScreen::showSlope(bool positive)
{
    press(positive ? m_posButton : m_negButton, {m_posButton, m_negButton});
}

void runmodeScreen::showTimes()
{
    // Needs a main window with a working copy; its callers check for one first.
    const LC_RUNMODE_DATA& runMode = m_mainWindow->workingCopy()->RUNMODE;
    normalizeTime(m_delayEdit, m_delayUnit, runMode.TriggerDelay, true);
    normalizeTime(m_timerEdit, m_timerUnit, runMode.TriggerTimerTime, true);
}

void runmodeScreen::showCount()
{
    m_countEdit->setText(QString::number(m_mainWindow->workingCopy()->RUNMODE.TriggerCount));
}

}  // namespace OrvakElec::HandheldGui
