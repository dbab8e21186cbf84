/*
 * Runs the system screen: an information group of six label rows, a row of six buttons that pick a
 * sub-view, and a sub-view area holding the package list, the setup list and the LAN screen. Every
 * widget reaches the record and the event handler through the MainWindow parent, and the methods
 * that need them return early when either is missing. A timer calls updateValues every kRefreshMs;
 * it refreshes from the records, asks for temperature and battery, and turns battery protection on
 * and off. Button slots go through choose and then update_controls, which hides everything and
 * shows only the chosen sub-view. The lists' signals come back to the onMsg handlers, which ask
 * the user to confirm and then store, recall, erase or start a package update.
 */
#include "gui_portable/screensystem.h"

#include "datakavri/kavri_config.h"
#include "gui_common/datafw.h"
#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/msgbox.h"
#include "gui_common/system_ops.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vkeyboard.h"
#include "gui_portable/listcfg.h"
#include "gui_portable/listfirmware.h"
#include "gui_portable/mainwindow.h"
#include "gui_portable/wdgethernet.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "qtlog/logmanager.h"
#include "screensystem_style.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

constexpr const char* kSendFailure = "command send failure";
constexpr const char* kHeader = "   System - Instrument information, setups, LAN and updates";
constexpr int kButtonWidth = 170;
constexpr int kButtonHeight = 37;
// The step is the button width plus an 8-pixel gap. So button n sits at x = 20 + 178n, and the
// sixth ends at 910 + 170 = 1080, inside the 1090-wide group.
constexpr int kButtonStep = 178;
constexpr int kRowHeight = 35;
// The six info rows reuse these three y values through row % 3. Rows 0–2 form the left column and
// rows 3–5 the right column at the same heights.
constexpr int kRowYs[] = {40, 85, 130};

// A record's fixed text field, never read past its end, trimmed.
template <size_t N>
QString trimmedText(const char (&field)[N])
{
    // strnlen stops at N, so a field with no terminating zero gives exactly N bytes. For example,
    // char[8] holding "AB" followed by blanks yields "AB".
    return QString::fromUtf8(field, static_cast<int>(strnlen(field, N))).trimmed();
}

// The FPGA word of the record's FPGA text: its second blank-separated field (empty fields
// count), or its first when it has fewer than two.
QString fpgaWord(const QString& fpga)
{
    // For example, "FPGA 2.0" gives "2.0", and "2.0" gives "2.0". An empty string splits into one
    // empty field, so at(0) is always valid.
    const QStringList fields = fpga.split(QLatin1Char(' '));
    return (fields.size() >= 2 ? fields.at(1) : fields.at(0)).trimmed();
}

// The label is created with parent as its Qt parent, which deletes it.
QLabel* addLabel(QWidget* parent, const QString& text, const QString& style, const char* name, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(style);
    label->setGeometry(geometry);
    return label;
}

QGroupBox* addGroup(QWidget* parent, const QString& title, const char* name, const QRect& geometry)
{
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    group->setStyleSheet(WIDGET_GROUP_STYLE);
    group->setGeometry(geometry);
    return group;
}

void logWarning(int line, const char* function, const char* text)
{
    // Does nothing when no logger instance exists. __FILE__ names this file, not the caller's.
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtWarningMsg, QString::fromUtf8(text));
}

// The question and the flow of each package kind.
struct PackageFlow {
    // Matched against packageKind of the manifest name. The question's %1 receives the manifest
    // version.
    PackageKind kind;
    const char* question;
    const char* information;
};
// Only these three kinds start an update; any other kind is reported as unknown.
constexpr PackageFlow kPackageFlows[] = {
    {PackageKind::Firmware, "Continue to update Firmware to version %1?", "The device will reboot when done."},
    {PackageKind::Fpga, "Continue to update FPGA to version %1?", "Device power off/on will be required when done."},
    {PackageKind::ModuleSoftware, "Continue to update ZRX module to version %1?", "The device will reboot when done."},
};

}  // namespace

systemScreen::systemScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_mainWindow(qobject_cast<MainWindow*>(parent))
{
    // The groups are parented to the parent widget, not to this screen, so show and hide must
    // toggle them explicitly.
    m_infoGroup = addGroup(parent, QStringLiteral("System Information"), "systemScreen", {20, 135, 1090, 180});
    const struct {
        const char* title;
        const char* name;
        int titleX;
        int valueX;
        int valueWidth;
    } rows[] = {
        {"Model", "modelValue", 20, 210, 320},
        {"Serial", "serialValue", 20, 210, 320},
        {"Temperature", "temperatureValue", 20, 210, 320},
        {"Options", "optionsValue", 540, 800, 280},
        {"FW/FPGA Version", "versionValue", 540, 800, 280},
        {"Calibration Date", "calibrationValue", 540, 800, 280},
    };
    // Filled in the order of rows, so the indexes read back below must follow that order.
    std::vector<QLabel*> values;
    for (size_t row = 0; row < std::size(rows); ++row) {
        const auto& r = rows[row];
        const int y = kRowYs[row % std::size(kRowYs)];
        // The title width is valueX - titleX - 10: 180 in the left column and 250 in the right.
        m_titles.push_back(addLabel(m_infoGroup, QString::fromLatin1(r.title), WIDGET_LBL_BOLD_STYLE, "",
                                    {r.titleX, y, r.valueX - r.titleX - 10, kRowHeight}));
        values.push_back(
            addLabel(m_infoGroup, QString(), WIDGET_LBL_STYLE, r.name, {r.valueX, y, r.valueWidth, kRowHeight}));
    }
    m_model = values[0];
    m_serial = values[1];
    m_temperature = values[2];
    m_options = values[3];
    m_versions = values[4];
    m_calibrationDate = values[5];

    m_stateGroup = addGroup(parent, QStringLiteral("Instrument State"), "instrumentStateGroup", {20, 330, 1090, 130});
    const struct {
        const char* text;
        const char* name;
        void (systemScreen::*slot)();
    } buttons[] = {
        {"Store", "storeButton", &systemScreen::onStoreButton},
        {"Recall", "recallButton", &systemScreen::onRecallButton},
        {"Preset", "presetButton", &systemScreen::onPresetButton},
        {"Erase", "eraseButton", &systemScreen::onEraseButton},
        {"LAN settings", "lanButton", &systemScreen::onLanButton},
        {"Update SW", "updButton", &systemScreen::onUpdButton},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.text), m_stateGroup);
        button->setObjectName(QLatin1String(b.name));
        button->setGeometry(20 + kButtonStep * static_cast<int>(m_buttons.size()), 60, kButtonWidth, kButtonHeight);
        // Store, the first button, starts out looking pressed.
        button->setStyleSheet(m_buttons.empty() ? PRESSED_SYS_BTN_STYLE : UNPRESSED_SYS_BTN_STYLE);
        QObject::connect(button, &QPushButton::clicked, this, b.slot);
        m_buttons.emplace_back(button);
    }

    m_subViewArea = addGroup(parent, QString(), "subViewArea", {20, 475, 1060, 265});
    m_packages = new fwList(m_subViewArea);
    m_packages->setObjectName(QStringLiteral("fwList"));
    m_setups = new cfgList(m_subViewArea);
    m_setups->setObjectName(QStringLiteral("cfgList"));
    m_lan = std::make_unique<ethScreen>(m_subViewArea, std::vector<STATE>{STATE_LAN});
    QObject::connect(m_packages, &fwList::loadList, this, &systemScreen::onMsgLoadFWList);
    QObject::connect(m_setups, &cfgList::loadList, this, &systemScreen::onMsgLoadCfgList);
    QObject::connect(m_setups, &cfgList::saveList, this, &systemScreen::onMsgSaveCfgList);
    QObject::connect(m_setups, &cfgList::deleteList, this, &systemScreen::onMsgDeleteCfgList);

    // Needs every group, list and the LAN screen already built, because hide touches them all.
    hide();

    // The timer has no Qt parent and is owned by the unique_ptr. It starts at construction, so
    // updateValues also runs while the screen is hidden.
    m_timer = std::make_unique<QTimer>();
    QObject::connect(m_timer.get(), &QTimer::timeout, this, &systemScreen::updateValues);
    m_timer->start(kRefreshMs);
    postInit();
}

systemScreen::~systemScreen()
{
    // Stopped first so no timeout reaches a screen that is being destroyed.
    m_timer->stop();
    // QPointer::data() is null for an object Qt has already destroyed, and deleting null does
    // nothing.
    for (const QPointer<QPushButton>& button : m_buttons) delete button.data();
    delete m_packages.data();
    delete m_setups.data();
}

KAVRI_CONFIG* systemScreen::workingCopy() const
{
    return m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
}

EventHandler* systemScreen::eventHandler() const
{
    return m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
}

int systemScreen::channelCount() const
{
    const EventHandler* handler = eventHandler();
    return handler ? static_cast<int>(handler->channelCount) : 0;
}

std::vector<QLabel*> systemScreen::labels() const
{
    // The titles come first, then the six value labels.
    std::vector<QLabel*> all(m_titles);
    all.insert(all.end(), {m_model, m_serial, m_temperature, m_options, m_versions, m_calibrationDate});
    return all;
}

void systemScreen::postInit()
{
    const KAVRI_CONFIG* config = eventHandler() ? workingCopy() : nullptr;
    if (!config) return;
    showIdentity();
    // This one-decimal form with the ℃ sign lasts only until the first tick. For example, 23.46
    // shows "23.5℃" here and then "23.5 °C " from updateValues.
    m_temperature->setText(QString::number(config->SYSTEM.Temperature, 'f', 1) + QStringLiteral("\u2103"));
}

void systemScreen::showIdentity()
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config) return;
    const LC_SYSTEM_DATA& system = config->SYSTEM;
    // Bounded like trimmedText but not trimmed, unlike the other fields.
    m_model->setText(QString::fromUtf8(system.Model, static_cast<int>(strnlen(system.Model, sizeof system.Model))));
    m_serial->setText(trimmedText(system.Serial));
    m_options->setText(trimmedText(system.Options));
    // For example, Firmware "1.4", Fpga "FPGA 2.0" and Hardware "B" give "1.4-2.0-B".
    m_versions->setText(trimmedText(system.Firmware) + QLatin1Char('-') + fpgaWord(trimmedText(system.Fpga)) +
                        QLatin1Char('-') + trimmedText(system.Hardware));
    m_calibrationDate->setText(trimmedText(system.CalibrationDate));
}

void systemScreen::updateValues()
{
    EventHandler* handler = eventHandler();
    KAVRI_CONFIG* config = workingCopy();
    if (!handler || !config) return;
    // Another client's changes reach the screens at this tick.
    m_mainWindow->refreshFromRecords();
    handler->get_sys_temp();
    // The battery is asked for, and protection is handled, only when the options text contains
    // "BAT".
    const bool hasBattery = trimmedText(config->SYSTEM.Options).contains(QStringLiteral("BAT"));
    if (hasBattery) handler->get_sys_bat();

    // Not a number and anything above 100 degrees keep the label.
    const double temperature = config->SYSTEM.Temperature;
    // A NaN compares false, so it fails this test like any value above 100.
    if (temperature <= 100.0)
        m_temperature->setText(QString::number(temperature, 'g', 3) + QStringLiteral(" \u00b0C "));

    FuncButtonWidget* tabBar = m_mainWindow->tabBar();
    if (!hasBattery) {
        // A model without a battery has nothing to protect.
        if (tabBar) tabBar->hideBatteryMarks();
        // Protection left over from an earlier options text is cleared without running a preset.
        if (m_protection) leaveProtection(false);
        return;
    }
    const int32_t battery = config->SYSTEM.Battery;
    if (tabBar) tabBar->set_battery_level(static_cast<uint16_t>(battery));

    // Zero turns protection on. Leaving needs 6 or more, so 1–5 keep it on. For example, 0 sets
    // it, 3 holds it, and 6 recovers.
    if (battery == 0) {
        m_protection = true;
        logWarning(__LINE__, __func__, "Battery protection ON");
    } else if (m_protection && battery >= 6) {
        leaveProtection(true);
        return;
    }
    // Outside protection, the toast and the output check below are skipped.
    if (!m_protection) return;
    if (ToastOverlay* toast = m_mainWindow->toast()) toast->showPersistent(m_protectMsag);
    // Shown off only: the module is already off. Every tick, as a refresh shows the record.
    if (config->ANALOGOUTPUT.RfOutput == On) m_mainWindow->onRfOffButton(false);
}

// With recover false, only the toast and the flag are cleared. With true, the system is preset and
// all screens are refreshed as after a recall.
void systemScreen::leaveProtection(bool recover)
{
    if (ToastOverlay* toast = m_mainWindow->toast()) toast->hideImmediate();
    m_protection = false;
    logWarning(__LINE__, __func__, "Battery protection OFF");
    if (!recover) return;
    doPreset(eventHandler(), m_mainWindow, channelCount());
    m_mainWindow->update_from_config(STATE_RECALL);
}

void systemScreen::update_from_config(STATE /*state*/)
{
    // The state is ignored; any config update refreshes the status bar and the identity labels.
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
    // A recall or another client may have changed what the host reports of itself.
    showIdentity();
}

void systemScreen::show()
{
    // The sub-view area stays hidden here; only update_controls shows it.
    if (m_mainWindow) m_mainWindow->setHeaderBar(QString::fromLatin1(kHeader));
    m_infoGroup->show();
    m_stateGroup->show();
    for (QLabel* label : labels()) label->show();
}

void systemScreen::hide()
{
    m_infoGroup->hide();
    m_stateGroup->hide();
    m_subViewArea->hide();
    m_packages->hide();
    m_setups->hide();
    m_lan->hide();
    for (QLabel* label : labels()) label->hide();
}

void systemScreen::update_controls(STATE state)
{
    // Relies on the sub-view states lying between STATE_FW_UPDATE and STATE_ERASE in STATE. Any
    // other state leaves the screen as it is.
    if (state < STATE_FW_UPDATE || state > STATE_ERASE) return;
    // Hiding everything first leaves only the chosen sub-view visible afterwards.
    hide();
    show();
    m_subViewArea->show();
    if (state == STATE_LAN) {
        m_lan->show();
        m_lan->change_state(STATE_LAN, STATE_LAN);
    } else {
        m_lan->hide();
    }
    if (state == STATE_FW_UPDATE) {
        m_packages->show();
        m_packages->update_view(0, QStringLiteral("load"));
    }
    // Recall, store and erase share the setup list in different modes. Other states show no setup
    // list.
    const char* setupMode = state == STATE_RECALL  ? "load"
                            : state == STATE_STORE ? "save"
                            : state == STATE_ERASE ? "delete"
                                                   : nullptr;
    if (setupMode) {
        m_setups->show();
        m_setups->update_view(0, QString::fromLatin1(setupMode));
    }
    m_currentState = state;
}

void systemScreen::choose(QPushButton* chosen, STATE state)
{
    // The chosen button is styled pressed and all others unpressed; buttons already destroyed are
    // skipped.
    for (const QPointer<QPushButton>& button : m_buttons)
        if (button) button->setStyleSheet(button == chosen ? PRESSED_SYS_BTN_STYLE : UNPRESSED_SYS_BTN_STYLE);
    update_controls(state);
}

void systemScreen::onStoreButton()
{
    // The indexes follow the buttons table: 0 Store, 1 Recall, 3 Erase, 4 LAN, 5 Update. Preset,
    // at 2, opens no sub-view.
    choose(m_buttons[0], STATE_STORE);
}

void systemScreen::onRecallButton()
{
    choose(m_buttons[1], STATE_RECALL);
}

void systemScreen::onPresetButton()
{
    // Declining leaves everything unchanged. Confirming presets every channel and refreshes all
    // screens as after a recall.
    if (!confirmAction(m_mainWindow, QStringLiteral("Reset system settings to factory defaults?"), QString())) return;
    doPreset(eventHandler(), m_mainWindow, channelCount());
    m_mainWindow->setFocus(Qt::OtherFocusReason);
    m_mainWindow->update_from_config(STATE_RECALL);
}

void systemScreen::onEraseButton()
{
    choose(m_buttons[3], STATE_ERASE);
}

void systemScreen::onLanButton()
{
    choose(m_buttons[4], STATE_LAN);
}

void systemScreen::onUpdButton()
{
    choose(m_buttons[5], STATE_FW_UPDATE);
}

void systemScreen::onMsgLoadFWList(MANIFEST_DATA* manifest)
{
    if (!m_mainWindow) return;
    // A null manifest means the package list could not provide one.
    if (!manifest) {
        m_mainWindow->reportError(QStringLiteral("Upgrade failed to start"));
        return;
    }
    const PackageKind kind = packageKind(manifest->name);
    for (const PackageFlow& flow : kPackageFlows) {
        if (flow.kind != kind) continue;
        if (!confirmAction(m_mainWindow, QString::fromLatin1(flow.question).arg(manifest->version),
                           QString::fromLatin1(flow.information)))
            return;
        // Each flow reports its own failures.
        switch (kind) {
        case PackageKind::Firmware:
            doFWUpdate(manifest, m_mainWindow);
            break;
        case PackageKind::Fpga:
            doFpgaUpdate(manifest, m_mainWindow, eventHandler());
            break;
        // ModuleSoftware is the only other kind in kPackageFlows that reaches here.
        default:
            doZRXUpdate(manifest, m_mainWindow, eventHandler());
            break;
        }
        // After any started flow, and after declining it (which returns above), the caller's state
        // is not changed. Only here does the main window return to the system state.
        m_mainWindow->change_state(STATE_SYSTEM, STATE_NONE);
        return;
    }
    m_mainWindow->reportError(QStringLiteral("Unknown package type"));
    m_mainWindow->change_state(STATE_SYSTEM, STATE_NONE);
}

void systemScreen::reportSendFailure() const
{
    // Shown only when a main window with a toast overlay exists; 0 is passed as the duration.
    if (m_mainWindow && m_mainWindow->toast()) m_mainWindow->toast()->showMessage(QString::fromLatin1(kSendFailure), 0);
}

void systemScreen::onMsgLoadCfgList(const QString& fileName)
{
    if (!m_mainWindow) return;
    const QString name = cfgList::setupName(fileName);
    // Short-circuit: declining skips doRecall and falls through to the refresh, while a recall
    // that fails returns without refreshing.
    if (confirmAction(m_mainWindow, QStringLiteral("Recall configuration %1?").arg(name), QString()) &&
        !doRecall(eventHandler(), m_mainWindow, channelCount(), name)) {
        reportSendFailure();
        return;
    }
    // Declining refreshes too.
    m_mainWindow->update_from_config(STATE_RECALL);
}

QString systemScreen::askSetupNumber() const
{
    // Only the ENTER unit button stays enabled, so the keypad offers numbers and ENTER alone.
    VirtKeyboard keypad(m_mainWindow, QString(), QStringLiteral("Enter numeric recall file name"), QString());
    keypad.setUnitsButtons(0, QStringLiteral("ENTER"));
    for (size_t index = 1; index < keypad.unitButtons.size(); ++index) keypad.unitButtons[index]->setEnabled(false);
    keypad.exec();
    // Whichever key closed the keypad, its entry counts.
    QString entry = keypad.inputEdit->text();
    // Only one leading minus is removed, so "-12" becomes "12".
    if (entry.startsWith(QLatin1Char('-'))) entry.remove(0, 1);
    return entry;
}

void systemScreen::onMsgSaveCfgList(const QString& fileName)
{
    // The output question asks about the output as the host holds it now.
    if (m_mainWindow) m_mainWindow->refreshFromRecords();
    const KAVRI_CONFIG* config = workingCopy();
    EventHandler* handler = eventHandler();
    if (!config || !handler) return;
    // The new-entry row asks for a number; any other entry stores under its own name. An empty
    // entry cancels.
    const QString name = fileName == cfgList::kNewEntryText ? askSetupNumber() : fileName;
    if (name.isEmpty()) return;

    // The question is asked only while the output is on. Output off, or a declined question,
    // stores with power-on restore enabled.
    const bool disableOutput = config->ANALOGOUTPUT.RfOutput == On &&
                               confirmAction(m_mainWindow, QStringLiteral("Disable output in saved configuration?"),
                                             QStringLiteral("Prevent active modulations auto-start..."));
    if (!confirmAction(m_mainWindow, QStringLiteral("Store configuration as %1?").arg(name), QString())) return;
    // Set before doStore is called, and after both confirmations, so cancelling leaves it
    // untouched.
    handler->set_power_on_restore(!disableOutput);
    // Here setupName is applied to the chosen or typed name; load and delete apply it to the
    // list's file name.
    if (!doStore(handler, m_mainWindow, cfgList::setupName(name))) reportSendFailure();
}

void systemScreen::onMsgDeleteCfgList(const QString& fileName)
{
    const QString name = cfgList::setupName(fileName);
    if (!confirmAction(m_mainWindow, QStringLiteral("Delete configuration %1?").arg(name), QString())) return;
    // The confirmation uses m_mainWindow even when it is null; a failed erase shows the
    // send-failure toast.
    if (!doErase(eventHandler(), m_mainWindow, name)) reportSendFailure();
}

}  // namespace OrvakElec::HandheldGui
