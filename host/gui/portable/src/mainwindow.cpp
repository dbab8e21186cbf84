/*
 * Builds and drives the frameless 1280x800 main window of the front panel: a title bar, a
 * right-hand column of Modulation, Trigger and RF OUT buttons, a four-field status bar, the tab
 * bar, a toast overlay and the dynamic layout that holds the screens. Everything shown is read
 * from the working copy, the event handler's record for the current channel, which workingCopy
 * returns or gives as null; most methods then return early. The On/Off handlers take an update
 * flag: true sends commands and checks what the handler reports afterwards, false only restyles to
 * match the record. change_state reloads a changed record before switching screens. Failures go to
 * the toast, and reportError shows a modal box, one at a time.
 */
#include "gui_portable/mainwindow.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_portable/buttonintf.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "mainwindow_style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>

namespace OrvakElec::HandheldGui {
namespace {

// Used as minimum, maximum, base and current size, so the window cannot be resized.
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// Only the low eight bits of a modulation mask are examined, each indexing ModulationNames.
constexpr int kModulationBits = 8;
// Longest conflict message reportScpiError shows; longer text is cut.
constexpr int kMaxScpiErrorText = 127;
// The least height a finger can hit.
constexpr int kTouchButtonHeight = 48;

// Set while a box of reportError is open, whichever window opened it.
bool g_errorBoxOpen = false;

// factor turns hertz into the unit and decimals keep millihertz resolution: 1e-9 with 12 decimals
// gives 1e-12 GHz, which is 1 mHz.
struct FrequencyUnit {
    const char* word;
    double factor;
    int decimals;
};
constexpr FrequencyUnit kFrequencyUnits[] = {
    {"GHz", 1e-9, 12},
    {"MHz", 1e-6, 9},
    {"KHz", 0.001, 6},
    {"Hz", 1.0, 3},
};

// The mode word each screen state sets; null where a state sets none.
const char* modeWordOf(STATE state)
{
    // Pattern and List each have a table and a files state sharing one word; any other state, such
    // as STATE_NONE, returns null so the previous word stays.
    switch (state) {
    case STATE_CW_MOD:
        return "CW";
    case STATE_AM:
        return "AM";
    case STATE_FM:
        return "FM";
    case STATE_PM:
        return "PM";
    case STATE_PULSE:
        return "Pulse";
    case STATE_PATTERN_TABLE:
    case STATE_PATTERN_FILES:
        return "Pattern";
    case STATE_FRSW:
        return "FRSW";
    case STATE_PRSW:
        return "PRSW";
    case STATE_LIST_TABLE:
    case STATE_LIST_FILES:
        return "LIST";
    default:
        return nullptr;
    }
}

// The run-mode word of the status bar, as the record holds the mode.
QString runModeWord(const KAVRI_CONFIG& config)
{
    // InitMode On reads as Continuous; every other value as Trigger.
    return config.RUNMODE.InitMode == On ? QStringLiteral("Continuous") : QStringLiteral("Trigger");
}

// Index of the lowest set bit among the low eight, or -1 if none is set; 0b0110 gives 1.
int lowestBit(uint32_t bits)
{
    for (int bit = 0; bit < kModulationBits; ++bit)
        if ((bits >> bit) & 1u) return bit;
    return -1;
}

QLabel* headerLabel(QWidget* parent, const QString& text, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, 170, 30);
    label->setStyleSheet(WIDGET_LBL_BOLD2_STYLE);
    return label;
}

QPushButton* headerButton(QWidget* parent, const QString& text, const char* name, const QRect& geometry,
                          const QString& style)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setStyleSheet(style);
    return button;
}

QLabel* statusLabel(QStatusBar* bar, const char* name, int fixedWidth, const QString& text)
{
    auto* label = new QLabel(text, bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(STATUS_BAR_LABEL_STYLE);
    label->setAlignment(Qt::AlignCenter);
    // A width of 0 sets no fixed width, so the power field takes what the fixed fields leave over.
    if (fixedWidth > 0) label->setFixedWidth(fixedWidth);
    bar->addWidget(label, 1);
    return label;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent, EventHandler* handler)
    : QMainWindow(parent, Qt::FramelessWindowHint | Qt::Window), m_eventHandler(handler)
{
    setWindowModality(Qt::NonModal);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAutoFillBackground(false);
    setStyleSheet(MAIN_WINDOW_STYLE);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMinimumSize(kWidth, kHeight);
    setMaximumSize(kWidth, kHeight);
    setBaseSize(kWidth, kHeight);
    resize(kWidth, kHeight);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setGeometry(0, 60, kWidth, 38);
    m_title->setStyleSheet(CONTENT_BAR_STYLE);
    auto* border = new QLabel(this);
    border->setGeometry(0, 98, kWidth, 2);
    border->setStyleSheet(BORDER_LBL_STYLE);
    // A layout of no widget only groups the two; their geometry stays the one set above.
    m_titleGrid = std::make_unique<QGridLayout>();
    m_titleGrid->setSpacing(0);
    m_titleGrid->setContentsMargins(0, 0, 0, 0);
    m_titleGrid->addWidget(m_title, 0, 0);
    m_titleGrid->addWidget(border, 1, 0);

    buildHeader();
    buildStatusBar();

    // The tab bar must exist before its buttons are connected at the end of the constructor.
    m_tabBar = new FuncButtonWidget(this);
    m_toast = new ToastOverlay(this);
    m_layout = std::make_unique<dynamicLayout>(this);

    // Clicks pass update=true so they send commands; refresh paths call the same handlers with
    // false.
    connect(m_modOn, &QPushButton::clicked, this, [this] { onModOnButton(true); });
    connect(m_modOff, &QPushButton::clicked, this, [this] { onModOffButton(true); });
    connect(m_rfOn, &QPushButton::clicked, this, [this] { onRfOnButton(true); });
    connect(m_rfOff, &QPushButton::clicked, this, [this] { onRfOffButton(true); });
    // clicked sends the trigger; pressed and released only swap the held and resting looks.
    connect(m_manual, &QPushButton::clicked, this, &MainWindow::onTrgButton);
    connect(m_manual, &QPushButton::pressed, this, &MainWindow::onTrgPress);
    connect(m_manual, &QPushButton::released, this, &MainWindow::onTrgRelease);
    for (IntfButton* tab : m_tabBar->buttons()) connect(tab, &QPushButton::clicked, this, &MainWindow::onFuncBnClicked);
}

// The screens go with the layout; their widgets, the tab bar and the toast with the window.
MainWindow::~MainWindow() = default;

void MainWindow::buildHeader()
{
    headerLabel(this, QStringLiteral("Modulation:"), 1100, 500);
    m_modOn = headerButton(this, QStringLiteral("On"), "modOnButton", {1100, 535, 80, 55}, UNPRESSED_MOD_BTN_STYLE);
    m_modOff = headerButton(this, QStringLiteral("Off"), "modOffButton", {1190, 535, 80, 55}, PRESSED_MOD_BTN_STYLE);
    headerLabel(this, QStringLiteral("Trigger:"), 1100, 590);
    m_manual =
        headerButton(this, QStringLiteral("Manual"), "manualButton", {1100, 625, 170, 30}, UNPRESSED_MOD_BTN_STYLE);
    headerLabel(this, QStringLiteral("RF OUT:"), 1100, 655);
    m_rfOn = headerButton(this, QStringLiteral("On"), "rfOnButton", {1100, 690, 80, 55}, UNPRESSED_MOD_BTN_STYLE);
    m_rfOff = headerButton(this, QStringLiteral("Off"), "rfOffButton", {1190, 690, 80, 55}, PRESSED_MOD_BTN_STYLE);
}

void MainWindow::buildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setFixedHeight(45);
    bar->setStyleSheet(STATUS_BAR_STYLE);
    bar->setSizeGripEnabled(false);
    // Wider than the layout's 400 pixels: 20 GHz at millihertz resolution needs them.
    m_frequency = statusLabel(bar, "frequencyLabel", 430, QString());
    m_power = statusLabel(bar, "powerLabel", 0, QString());
    m_mode = statusLabel(bar, "modeLabel", 230, QStringLiteral("CW"));
    m_runMode = statusLabel(bar, "runModeLabel", 280, QStringLiteral("Continuous"));
}

KAVRI_CONFIG* MainWindow::workingCopy() const
{
    // No handler, no record array or a channel index at or past channelCount all give null.
    if (!m_eventHandler || !m_eventHandler->channelConfigs ||
        m_eventHandler->currentChannel >= m_eventHandler->channelCount)
        return nullptr;
    return &m_eventHandler->channelConfigs[m_eventHandler->currentChannel];
}

void MainWindow::setHeaderBar(const QString& title)
{
    m_title->setText(title);
}

void MainWindow::UpdateStatusBar()
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config) return;
    QString number;
    // The unit whose word matches the stored one sets the text; with no match the number stays
    // empty. 2.5e9 Hz in GHz prints 2.500000000000.
    for (const FrequencyUnit& unit : kFrequencyUnits) {
        if (m_deviceState.frequencyUnit == QLatin1String(unit.word))
            number = QString::number(config->ANALOGOUTPUT.Frequency * unit.factor, 'f', unit.decimals);
    }
    m_frequency->setText(QStringLiteral("  Frequency: ") + number + QLatin1Char(' ') + m_deviceState.frequencyUnit);
    m_power->setText(QStringLiteral("Power: ") + QString::number(config->ANALOGOUTPUT.Power, 'f', 2) +
                     QStringLiteral(" dBm"));
    // The mode field follows the modulation bits the handler reports, falling back to the screen's
    // mode word when none is set.
    m_mode->setText(GetStatusBarMode(m_eventHandler->getModulationsState()));
    m_deviceState.runMode = runModeWord(*config);
    m_runMode->setText(QStringLiteral("Run Mode: ") + m_deviceState.runMode);
}

void MainWindow::UpdateDeviceState(STATE state)
{
    // The run-mode state only refreshes the run-mode word and leaves the mode word as it was.
    if (state == STATE_RUN_MODE) {
        if (const KAVRI_CONFIG* config = workingCopy()) m_deviceState.runMode = runModeWord(*config);
        return;
    }
    if (const char* word = modeWordOf(state)) m_deviceState.mode = QString::fromLatin1(word);
}

QString MainWindow::GetStatusBarMode(uint32_t modStat) const
{
    QString text = QStringLiteral("Mode: ");
    // With no modulation bit the screen's word is shown, such as "Mode: CW".
    if (modStat == 0) return text + m_deviceState.mode;
    QStringList names;
    // Each set bit adds its name; bits 0 and 2 give the two names joined by ", ".
    for (int bit = 0; bit < kModulationBits; ++bit)
        if ((modStat >> bit) & 1u) names << QString::fromStdString(ModulationNames[bit]);
    return text + names.join(QStringLiteral(", "));
}

void MainWindow::reportScpiError(int mod, int32_t mask)
{
    QString text;
    // A negative mask is reported as no modulation enabled.
    if (mask < 0) {
        text = QStringLiteral("no mudulation enabled");
    } else {
        // The conflict shown is the lowest bit of the mask, and the request the lowest bit of mod.
        const int conflicting = lowestBit(static_cast<uint32_t>(mask));
        const int requested = lowestBit(static_cast<uint32_t>(mod));
        if (conflicting < 0) {
            text.clear();
        } else if (mod == 0) {
            text = QStringLiteral("combination of modulation not supported");
        } else if (requested >= 0) {
            text = QStringLiteral("cannot enable %1 with %2 on")
                       .arg(QString::fromStdString(ModulationNames[requested]),
                            QString::fromStdString(ModulationNames[conflicting]))
                       .left(kMaxScpiErrorText);
        }
    }
    if (m_toast) m_toast->showMessage(text, 0);
}

void MainWindow::reportError(const QString& msg)
{
    // The flag is shared by every window, and exec below runs a nested loop, so a second error
    // raised while a box is open is dropped, not stacked.
    if (msg.isEmpty() || g_errorBoxOpen) return;
    g_errorBoxOpen = true;
    // The box is parented to the active window, such as an open dialog, so it shows above it.
    QWidget* active = QApplication::activeWindow();
    QMessageBox box(active ? active : this);
    box.setText(msg);
    QFont font = box.font();
    font.setPixelSize(24);
    box.setFont(font);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    for (QPushButton* button : box.findChildren<QPushButton*>()) {
        const QSize hint = button->sizeHint();
        // Buttons grow to 1.5 times their hint and are never shorter than kTouchButtonHeight.
        button->setMinimumSize(static_cast<int>(hint.width() * 1.5),
                               std::max(static_cast<int>(hint.height() * 1.5), kTouchButtonHeight));
        button->setFont(QFont(QStringLiteral("Segoe UI"), 18));
        button->setIcon(QIcon());
    }
    box.exec();
    // Cleared only after the box is dismissed.
    g_errorBoxOpen = false;
}

void MainWindow::change_state(STATE state, STATE /*previous*/)
{
    // A screen never shows a record older than the host's.
    refreshFromRecords();
    // refreshFromRecords runs before m_state changes, so a reloaded record is applied with the
    // previous state and the new screen is shown afterwards.
    if (m_layout) m_layout->setScreen(state);
    if (m_tabBar) m_tabBar->update_static_controls(state);
    m_state = state;
}

void MainWindow::update_from_config(STATE state)
{
    if (m_layout) m_layout->update_from_config(state);
    const KAVRI_CONFIG* config = workingCopy();
    // Both branches pass false: the buttons are restyled from the record and nothing is sent. RF
    // on also restyles the modulation pair from the handler's report.
    if (config && config->ANALOGOUTPUT.RfOutput == On) {
        onRfOnButton(false);
        update_modulations();
    } else {
        onRfOffButton(false);
    }
    UpdateStatusBar();
}

bool MainWindow::refreshFromRecords()
{
    // Returns whether a changed record was redrawn; no handler or no change redraws nothing.
    if (!m_eventHandler || !m_eventHandler->reloadIfChanged()) return false;
    showRecord();
    return true;
}

void MainWindow::showRecord()
{
    if (m_layout) m_layout->update_from_config(m_state);
    showHeaderState();
    UpdateStatusBar();
}

void MainWindow::showHeaderState()
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config || !m_eventHandler) return;
    // The modulation buttons are enabled only while RF is on, and their pair shows whether the
    // handler reports any modulation running.
    const bool rfOn = config->ANALOGOUTPUT.RfOutput == On;
    showPair(m_rfOn, m_rfOff, rfOn);
    m_modOn->setEnabled(rfOn);
    m_modOff->setEnabled(rfOn);
    showPair(m_modOn, m_modOff, m_eventHandler->isModulationsOn() != 0);
}

void MainWindow::update_modulations()
{
    if (m_eventHandler && m_eventHandler->isModulationsOn() != 0)
        onModOnButton(false);
    else
        onModOffButton(false);
}

void MainWindow::SetManualBnEnable(bool enable)
{
    m_manual->setEnabled(enable);
}

void MainWindow::postInit()
{
    // The record is applied with no screen state, then the CW screen is shown.
    update_from_config(STATE_NONE);
    UpdateStatusBar();
    change_state(STATE_CW_MOD, STATE_NONE);
}

void MainWindow::UpdateFRSWState()
{
    change_state(STATE_FRSW, STATE_NONE);
}

void MainWindow::UpdatePRSWState()
{
    change_state(STATE_PRSW, STATE_NONE);
}

void MainWindow::UpdateListState()
{
    change_state(STATE_LIST_TABLE, STATE_NONE);
}

void MainWindow::onFuncBnClicked()
{
    // The sender is the touched tab; the first of its states is the screen to show, and a tab with
    // no states does nothing.
    const auto* tab = qobject_cast<IntfButton*>(sender());
    if (!tab || tab->states().empty()) return;
    const STATE state = tab->states().front();
    UpdateDeviceState(state);
    change_state(state, STATE_NONE);
    // The tab may have changed the mode word: not every screen refreshes the bar when shown.
    UpdateStatusBar();
}

void MainWindow::showPair(QPushButton* on, QPushButton* off, bool isOn)
{
    // One button of the pair takes the pressed look and the other the resting look.
    on->setStyleSheet(isOn ? PRESSED_MOD_BTN_STYLE : UNPRESSED_MOD_BTN_STYLE);
    off->setStyleSheet(isOn ? UNPRESSED_MOD_BTN_STYLE : PRESSED_MOD_BTN_STYLE);
}

void MainWindow::onModOnButton(bool update)
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config || !m_eventHandler) return;
    // The modulations configured for this channel.
    const uint32_t mask = config->CHANNEL.modulateCfg;
    // A nonzero answer is reported with mod 0 and nothing is switched on.
    const int conflicts = m_eventHandler->canModulate(0, mask);
    if (conflicts != 0) {
        reportScpiError(0, conflicts);
        return;
    }
    // The main, sweep and list screens are each told to start.
    emit MainModOnSignal();
    emit SweepModOnSignal();
    emit ListOnOffSignal(1);
    if (update) {
        // What the handler reports on is compared with what was configured: mask 0b011 with 0b001
        // on leaves 0b010 missing and toasted, but the pair still shows On.
        const uint32_t on = m_eventHandler->isModulationsOn();
        const uint32_t missing = mask & ~on;
        if (missing != 0) {
            if (m_toast)
                m_toast->showMessage(QStringLiteral("Couldn't start %1 modulations").arg(GetStatusBarMode(missing)), 0);
            if (on == 0) return;  // nothing came on: the buttons stay as they were
        }
    }
    showPair(m_modOn, m_modOff, true);
}

void MainWindow::onModOffButton(bool update)
{
    // The three stop signals go out before, and regardless of, any check.
    emit MainModOffSignal();
    emit SweepModOffSignal();
    emit ListOnOffSignal(0);
    if (update) {
        const KAVRI_CONFIG* config = workingCopy();
        const uint32_t mask = config ? config->CHANNEL.modulateCfg : 0;
        const uint32_t on = m_eventHandler ? m_eventHandler->isModulationsOn() : 0;
        // Anything still running is toasted; when the running set equals the configured set the
        // pair keeps its look, while a partial stop shows Off.
        if (on != 0) {
            if (m_toast)
                m_toast->showMessage(QStringLiteral("Couldn't stop %1 modulations").arg(GetStatusBarMode(on)), 0);
            if (on == mask) {  // nothing went off
                // The mode word returns to CW on every path.
                UpdateDeviceState(STATE_CW_MOD);
                UpdateStatusBar();
                return;
            }
        }
    }
    showPair(m_modOn, m_modOff, false);
    UpdateDeviceState(STATE_CW_MOD);
    UpdateStatusBar();
}

bool MainWindow::sendRf(OnOff state, bool update)
{
    // Without update nothing is sent and the caller restyles as if it succeeded.
    if (!update) return true;
    // A return of 0 from set_rf_onoff counts as success.
    if (m_eventHandler && m_eventHandler->set_rf_onoff(state) == 0) return true;
    // On failure the toast is shown and false keeps the caller from restyling the buttons.
    if (m_toast) m_toast->showMessage(QStringLiteral("command send failure"), 0);
    UpdateStatusBar();
    return false;
}

void MainWindow::onRfOnButton(bool update)
{
    if (!sendRf(On, update)) return;
    showPair(m_rfOn, m_rfOff, true);
    m_modOn->setEnabled(true);
    m_modOff->setEnabled(true);
    UpdateStatusBar();
}

void MainWindow::onRfOffButton(bool update)
{
    if (!sendRf(Off, update)) return;
    showPair(m_rfOn, m_rfOff, false);
    // The three stop signals still go out, but with update false their outcome is not checked.
    onModOffButton(false);
    m_modOn->setEnabled(false);
    m_modOff->setEnabled(false);
    UpdateStatusBar();
}

void MainWindow::onTrgButton()
{
    if (m_eventHandler) m_eventHandler->setTrigger();
}

void MainWindow::onTrgPress()
{
    m_manual->setStyleSheet(PRESSED_MOD_BTN_STYLE);
}

void MainWindow::onTrgRelease()
{
    m_manual->setStyleSheet(UNPRESSED_MOD_BTN_STYLE);
}

void MainWindow::onModOnOff(int OnOff, STATE stt)
{
    // Zero shows CW; otherwise the word of the given state.
    UpdateDeviceState(OnOff != 0 ? stt : STATE_CW_MOD);
}

void MainWindow::setState(STATE _stt)
{
    m_state = _stt;
}

STATE MainWindow::getState() const
{
    return m_state;
}

// The word follows the record, so a refused command leaves the mode the instrument holds.
void MainWindow::OnRunModeCont()
{
    UpdateStatusBar();
}

void MainWindow::OnRunModeTrig()
{
    UpdateStatusBar();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Close requests are refused, so the window stays open until the event loop ends.
    event->ignore();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
}

}  // namespace OrvakElec::HandheldGui
