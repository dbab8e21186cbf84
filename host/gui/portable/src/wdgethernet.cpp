/*
 * Builds and runs the LAN settings panel: labels, an address-mode combo box, keypad edits for IP,
 * mask, gateway and port, read-only MAC and host labels, and Apply/Cancel buttons, all placed on
 * the given parent widget. Each field shows the device's value from the event handler, unless its
 * bit in m_pendingChanges is set, in which case the main window's working config copy supplies the
 * text. Each edit slot checks the entry, then sets or clears its pending bit by comparing it with
 * the device's value, and the two buttons are enabled only while some bit is set. Apply sends
 * either DHCP on, or IP, mask, gateway and then DHCP off, stopping at the first failure. Apply and
 * Cancel then clear the bits and reload the panel through change_state. Before filling or
 * applying, the carrier file of each eth* interface is read, and an unplugged cable gets a modal
 * box instead.
 */
#include "gui_portable/wdgethernet.h"

#include "datakavri/kavri_config.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"
#include "qtlog/logmanager.h"
#include "sim_env/sim_env.h"
#include "wdgethernet_style.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Item data of the address-mode combo box.
constexpr int kDynamic = 0;
// Item data of the two entries. Apply and the DHCP slot compare against these values, while
// setCurrentIndex calls use index 0 for Dynamic and 1 for Static, so the insertion order must stay
// as added.
constexpr int kStatic = 1;

// Pixel layout: a left and a right column of label and field, with rows at y 70, 120, 170 and 220,
// each kRowHeight tall.
constexpr int kLeftLabelX = 40;
constexpr int kLeftFieldX = 280;
constexpr int kRightLabelX = 595;
constexpr int kRightFieldX = 825;
constexpr int kLabelWidth = 230;
constexpr int kFieldWidth = 210;
constexpr int kButtonWidth = 195;
constexpr int kRowHeight = 35;

// Texts of the two modal boxes.
const char* const kCableText = "LAN cable not connected. You need to connect cable first";
const char* const kSubnetText = "The DG and IP is not in the range of the subnet mask";

// A carrier file holds "0" or "1"; anything longer is not a carrier state.
constexpr qint64 kCarrierReadLimit = 64;
// A binary text longer than this no longer fits the 64-bit comparison.
constexpr size_t kMaxBinaryDigits = 64;

// A record's fixed text field, never read past its end.
template <size_t N>
std::string recordText(const char (&field)[N])
{
    // strnlen stops at the first NUL or at N, so a field filled to the end without a terminator
    // yields N characters and nothing beyond the array.
    return std::string(field, strnlen(field, N));
}

template <size_t N>
QString recordQText(const char (&field)[N])
{
    return QString::fromStdString(recordText(field));
}

// Does nothing when no Logger instance exists. The caller supplies the line and function name, and
// the value is passed as a QVariant for the format.
void logWarning(int line, const char* function, const char* format, const QString& value = QString())
{
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtWarningMsg, QString::fromUtf8(format),
                              QVariant(value));
}

// The modal box of this panel: no parent, the default OK button.
void showBox(const char* text)
{
    // exec blocks until the user closes the box.
    QMessageBox box;
    box.setText(QString::fromUtf8(text));
    box.exec();
}

QLabel* rowLabel(QWidget* parent, const char* text, int x, int y)
{
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setStyleSheet(ETH_WIDGET_LBL_STYLE);
    label->setGeometry(x, y, kLabelWidth, kRowHeight);
    return label;
}

// The title goes in as the third constructor argument of the keypad edit; the second is passed as
// null.
template <typename Edit>
Edit* field(QWidget* parent, const char* name, const char* title, const QString& style, int x, int y)
{
    auto* edit = new Edit(parent, nullptr, QString::fromUtf8(title));
    edit->setObjectName(QLatin1String(name));
    edit->setStyleSheet(style);
    edit->setGeometry(x, y, kFieldWidth, kRowHeight);
    return edit;
}

QLabel* valueLabel(QWidget* parent, const char* name, int y)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(ETH_WIDGET_NO_EDIT_STYLE);
    label->setGeometry(kRightFieldX, y, kFieldWidth, kRowHeight);
    return label;
}

QPushButton* actionButton(QWidget* parent, const char* name, const char* text, int x, int y)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE);
    button->setGeometry(x, y, kButtonWidth, kRowHeight);
    // Buttons start disabled; updateApplyCancel enables them once a change is pending.
    button->setEnabled(false);
    return button;
}

// Starts at the widget itself and climbs the parent chain. With no MainWindow above, the panel has
// no working copy or event handler, and most actions return early.
MainWindow* mainWindowAbove(QWidget* widget)
{
    for (QWidget* up = widget; up; up = up->parentWidget())
        if (auto* window = qobject_cast<MainWindow*>(up)) return window;
    return nullptr;
}

// The text as one binary number: each field in binary, at least 8 digits, joined. False when
// the digits would not fit 64 bits.
bool binaryValue(const QString& text, uint64_t* value)
{
    std::string digits;
    for (const std::string& piece : ethScreen::split2(text.toStdString(), '.')) {
        bool number = false;
        qulonglong fieldValue = QString::fromStdString(piece).toULongLong(&number, 10);
        if (!number) fieldValue = 0;
        digits += QString::number(fieldValue, 2).rightJustified(8, QLatin1Char('0')).toStdString();
        // Checked after every piece, so the loop stops as soon as the text passes 64 digits.
        if (digits.size() > kMaxBinaryDigits) return false;
    }
    uint64_t result = 0;
    // Digits are shifted in most significant first. Example: "1.2" becomes "0000000100000010",
    // which is 258.
    for (char digit : digits) result = (result << 1) | (digit == '1' ? 1u : 0u);
    *value = result;
    return true;
}

}  // namespace

ethScreen::ethScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_mainWindow(mainWindowAbove(parent))
{
    // Taken once here; it stays null when no MainWindow was found.
    if (m_mainWindow) m_eventHandler = m_mainWindow->eventHandler();

    const struct {
        const char* text;
        int x;
        int y;
    } titles[] = {{"DHCP", kLeftLabelX, 70},         {"IP Address", kLeftLabelX, 120},
                  {"Subnet Mask", kLeftLabelX, 170}, {"Defaut Gateway", kLeftLabelX, 220},
                  {"MAC Address", kRightLabelX, 70}, {"Host Name", kRightLabelX, 120},
                  {"SCPI Port", kRightLabelX, 170}};
    // The labels are shown and hidden with the panel but are not in m_owned, so the destructor
    // does not delete them.
    for (const auto& title : titles) m_labels.push_back(rowLabel(parent, title.text, title.x, title.y));

    m_dhcp = new ComboBox(parent);
    m_dhcp->setObjectName(QStringLiteral("lanDhcp"));
    m_dhcp->setStyleSheet(ETH_WIDGET_COMBO_STYLE);
    m_dhcp->setGeometry(kLeftFieldX, 70, kFieldWidth, kRowHeight);
    m_dhcp->addItem(QStringLiteral("Dynamic"), kDynamic);
    m_dhcp->addItem(QStringLiteral("Static IP"), kStatic);

    m_address =
        field<vkIPEdit>(parent, "lanAddress", "Enter static IP for device", ETH_WIDGET_EDIT_STYLE, kLeftFieldX, 120);
    m_mask =
        field<vkIPEdit>(parent, "lanMask", "Enter static IP mask for device", ETH_WIDGET_EDIT_STYLE, kLeftFieldX, 170);
    m_gateway = field<vkIPEdit>(parent, "lanGateway", "Enter Defaut Gateway for device", ETH_WIDGET_EDIT_STYLE,
                                kLeftFieldX, 220);
    // The GUI's own connection uses this port: changing it here would cut the panel off.
    m_port = field<vkNoUnitsEdit>(parent, "lanPort", "Enter TCP SCPI port for device", ETH_WIDGET_NO_EDIT_STYLE,
                                  kRightFieldX, 170);
    m_port->setEnabled(false);
    m_mac = valueLabel(parent, "lanMac", 70);
    m_hostName = valueLabel(parent, "lanHostName", 120);
    m_apply = actionButton(parent, "lanApply", "Applay Changes", kRightLabelX, 220);
    m_cancel = actionButton(parent, "lanCancel", "Cancel", kRightFieldX, 220);
    // The widgets the destructor deletes. The labels and the two buttons are left to their parent.
    m_owned = {m_dhcp, m_address, m_mask, m_gateway, m_port, m_mac, m_hostName};

    // Chosen before the connections: no slot runs for it.
    const KAVRI_CONFIG* working = workingCopy();
    // With no working copy, the Static entry is chosen.
    m_dhcp->setCurrentIndex(working && working->SYSTEM.DHCP == On ? 0 : 1);

    QObject::connect(m_dhcp, &ComboBox::indexChanged, this, &ethScreen::onDhcpBnClicked);
    QObject::connect(m_address, &KeypadLineEdit::valueChanged, this, &ethScreen::onIPBnClicked);
    QObject::connect(m_mask, &KeypadLineEdit::valueChanged, this, &ethScreen::onMaskBnClicked);
    QObject::connect(m_gateway, &KeypadLineEdit::valueChanged, this, &ethScreen::onDefaultGatewayBnClicked);
    QObject::connect(m_port, &KeypadLineEdit::valueChanged, this, &ethScreen::onPortBnClicked);
    QObject::connect(m_apply, &QPushButton::clicked, this, &ethScreen::onApplyChangesBnClicked);
    QObject::connect(m_cancel, &QPushButton::clicked, this, &ethScreen::onCancelChangesBnClicked);
}

ethScreen::~ethScreen()
{
    // A QPointer reads null once its widget is gone, and deleting null does nothing.
    for (const QPointer<QWidget>& widget : m_owned) delete widget.data();
}

KAVRI_CONFIG* ethScreen::workingCopy() const
{
    return m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
}

bool ethScreen::deviceUsesDhcp() const
{
    // False when there is no event handler.
    return m_eventHandler && m_eventHandler->getDhcpMode() == On;
}

// No-op; the panel refreshes its values only in change_state.
void ethScreen::update_from_config(STATE /*state*/) {}

std::vector<QWidget*> ethScreen::widgets() const
{
    std::vector<QWidget*> all(m_labels.begin(), m_labels.end());
    // Labels come first, then the controls and the two buttons.
    all.insert(all.end(), {m_dhcp, m_address, m_mask, m_gateway, m_port, m_mac, m_hostName, m_apply, m_cancel});
    return all;
}

void ethScreen::show()
{
    for (QWidget* widget : widgets()) widget->show();
}

void ethScreen::hide()
{
    for (QWidget* widget : widgets()) widget->hide();
}

void ethScreen::change_state(STATE state, STATE /*previous*/)
{
    // Hiding first means every state other than STATE_LAN leaves the panel hidden.
    hide();
    if (state != STATE_LAN) return;
    m_currentState = state;
    show();
    // Only CarrierDown stops the refresh; CarrierUnknown goes on as if the cable were present.
    // When it stops, the panel is shown with its previous texts.
    if (checkLANConnectivity() == CarrierDown) {
        showCableBox();
        return;
    }
    const KAVRI_CONFIG* working = workingCopy();
    if (!working || !m_eventHandler) return;

    // For each field, a set pending bit means the user's edit in the working copy is shown;
    // otherwise the device's current value is shown.
    const bool dhcp =
        (m_pendingChanges & PendingDhcp) ? working->SYSTEM.DHCP == On : m_eventHandler->getDhcpMode() == On;
    m_dhcp->setCurrentIndex(dhcp ? 0 : 1);

    const auto pick = [this](uint8_t bit, const std::string& fromWorking, const std::string& fromDevice) {
        return QString::fromStdString((m_pendingChanges & bit) ? fromWorking : fromDevice);
    };
    m_address->setText(pick(PendingAddress, recordText(working->SYSTEM.Address), m_eventHandler->getIP()));
    m_port->setText(pick(PendingPort, recordText(working->SYSTEM.Port), m_eventHandler->getPort()));
    m_mask->setText(pick(PendingMask, recordText(working->SYSTEM.Mask), m_eventHandler->getMask()));
    m_gateway->setText(pick(PendingGateway, recordText(working->SYSTEM.GATeway), m_eventHandler->getGateway()));
    // MAC and host name always come from the working copy.
    m_mac->setText(recordQText(working->SYSTEM.MACaddr));
    m_hostName->setText(recordQText(working->SYSTEM.HOSTname));

    m_dhcp->setEnabled(true);
    if (dhcp) {
        setAddressFieldsEditable(false);
    } else {
        // In static mode the three address edits and the MAC and host labels are enabled, but
        // their style sheets are left as they were.
        for (QWidget* widget : std::initializer_list<QWidget*>{m_address, m_mask, m_gateway, m_mac, m_hostName})
            widget->setEnabled(true);
    }
    updateApplyCancel();
}

void ethScreen::setAddressFieldsEditable(bool editable)
{
    for (KeypadLineEdit* edit : std::initializer_list<KeypadLineEdit*>{m_address, m_mask, m_gateway}) {
        edit->setEnabled(editable);
        edit->setStyleSheet(editable ? ETH_WIDGET_EDIT_STYLE : ETH_WIDGET_NO_EDIT_STYLE);
    }
    // Whatever the mode, the port stays as the device has it.
    m_port->setEnabled(false);
    m_port->setStyleSheet(ETH_WIDGET_NO_EDIT_STYLE);
}

void ethScreen::updateApplyCancel()
{
    // Any set bit turns both buttons on; a zero mask turns both off.
    const bool pending = m_pendingChanges != 0;
    for (QPushButton* button : {m_apply, m_cancel}) {
        button->setStyleSheet(pending ? PRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE
                                      : UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE);
        button->setEnabled(pending);
    }
}

void ethScreen::markPending(uint8_t bit, bool pending)
{
    // Only the given bit changes, and the other pending bits are kept.
    if (pending)
        m_pendingChanges |= bit;
    else
        m_pendingChanges &= static_cast<uint8_t>(~bit);
    updateApplyCancel();
}

void ethScreen::clearPending()
{
    m_pendingChanges = 0;
    // The reload may stop at the cable check; the buttons follow the mask all the same.
    updateApplyCancel();
}

// ---- slots ----

void ethScreen::onDhcpBnClicked()
{
    // Read from item data, so it does not depend on the entry's position.
    const bool statics = m_dhcp->currentData().toInt() == kStatic;
    setAddressFieldsEditable(statics);
    // A change only when the choice differs from what the device runs.
    markPending(PendingDhcp, statics == deviceUsesDhcp());
}

void ethScreen::addressEntered(KeypadLineEdit* field, uint8_t bit, const std::string& deviceValue)
{
    if (!isIPAddress(field->text())) field->clear();
    markPending(bit, field->text().toStdString() != deviceValue);
}

void ethScreen::onIPBnClicked()
{
    // Without an event handler, the device value counts as empty.
    addressEntered(m_address, PendingAddress, m_eventHandler ? m_eventHandler->getIP() : std::string());
}

void ethScreen::onMaskBnClicked()
{
    addressEntered(m_mask, PendingMask, m_eventHandler ? m_eventHandler->getMask() : std::string());
}

void ethScreen::onDefaultGatewayBnClicked()
{
    addressEntered(m_gateway, PendingGateway, m_eventHandler ? m_eventHandler->getGateway() : std::string());
}

void ethScreen::onPortBnClicked()
{
    // Text that is not a number, or is above 65534, is cleared (70000 and 65535 both are). The
    // remaining text is then compared with the device's port.
    bool number = false;
    const qulonglong port = m_port->text().toULongLong(&number, 10);
    if (!number || port > 65534) m_port->clear();
    markPending(PendingPort, m_port->text().toStdString() != (m_eventHandler ? m_eventHandler->getPort() : ""));
}

// A result of 0 means success. Any other result is logged under the Apply slot's name and shown as
// a toast.
bool ethScreen::sent(int result, const char* logFormat, const QString& toastText, const QString& value) const
{
    if (result == 0) return true;
    logWarning(__LINE__, "onApplyChangesBnClicked", logFormat, value);
    showToast(toastText);
    return false;
}

void ethScreen::onApplyChangesBnClicked()
{
    // The same carrier test as change_state; nothing is sent while the cable is down.
    if (checkLANConnectivity() == CarrierDown) {
        showCableBox();
        return;
    }
    if (!m_eventHandler) return;
    const QString address = m_address->text();
    const QString mask = m_mask->text();
    const QString gateway = m_gateway->text();

    // In dynamic mode a failed send only logs and toasts. The pending bits are cleared and the
    // panel reloads either way.
    if (m_dhcp->currentData().toInt() == kDynamic) {
        const QString failure = QStringLiteral("Failed to set dynamic configuration");
        sent(m_eventHandler->setDhcpMode(On), "Failed to set dynamic configuration", failure, QString());
        clearPending();
        change_state(STATE_LAN, STATE_LAN);
        return;
    }

    // On a failed subnet check nothing is sent, and the fields and pending bits stay as entered.
    if (!IsIpInTheSubnetMask(address, mask, gateway)) {
        showBox(kSubnetText);
        return;
    }
    // The host applies the three stored values when DHCP goes off, so that comes last.
    if (!sent(m_eventHandler->setIP(address.toStdString()), "Failed to set ip address %s",
              QStringLiteral("Failed to set static ip %1").arg(address), address) ||
        !sent(m_eventHandler->setMask(mask.toStdString()), "Failed to set netmask %s",
              QStringLiteral("Failed to set static netmask %1").arg(mask), mask) ||
        !sent(m_eventHandler->setGateway(gateway.toStdString()), "Failed to set gateway %s",
              QStringLiteral("Failed to set static gateway %1").arg(gateway), gateway) ||
        !sent(m_eventHandler->setDhcpMode(Off), "Failed to set static configuration",
              QStringLiteral("Failed to set static configuration"), QString()))
        return;
    // Reached only when all four sends returned 0; after any failure the pending bits remain.
    clearPending();
    change_state(STATE_LAN, STATE_LAN);
}

void ethScreen::onCancelChangesBnClicked()
{
    // These texts last only until the change_state below. With the bits cleared, it overwrites
    // them with the device's values, unless the carrier check or a missing handler stops it first.
    const KAVRI_CONFIG* working = workingCopy();
    if (working) {
        m_dhcp->setCurrentIndex(working->SYSTEM.DHCP == On ? 0 : 1);
        m_address->setText(recordQText(working->SYSTEM.Address));
        m_mask->setText(recordQText(working->SYSTEM.Mask));
        m_port->setText(recordQText(working->SYSTEM.Port));
        m_gateway->setText(recordQText(working->SYSTEM.GATeway));
    }
    clearPending();
    change_state(STATE_LAN, STATE_LAN);
}

// ---- notices ----

void ethScreen::showCableBox() const
{
    showBox(kCableText);
}

void ethScreen::showToast(const QString& text) const
{
    // Nothing is shown when there is no main window or it has no toast overlay.
    if (m_mainWindow && m_mainWindow->toast()) m_mainWindow->toast()->showMessage(text, 0);
}

// ---- checks ----

std::vector<std::string> ethScreen::split(const std::string& text, char delimiter)
{
    // Built on getline, so a trailing delimiter adds no empty field ("1.2.3." gives 3) and an
    // empty text gives none.
    std::vector<std::string> fields;
    std::istringstream stream(text);
    std::string piece;
    while (std::getline(stream, piece, delimiter)) fields.push_back(piece);
    return fields;
}

std::vector<std::string> ethScreen::split2(const std::string& text, char delimiter)
{
    // Keeps every empty field: "1.2.3." gives 4 with the last empty, and "" gives one empty field.
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

bool ethScreen::isIPAddress(const QString& text)
{
    const std::string utf8 = text.toStdString();
    if (utf8.empty()) return false;
    const std::vector<std::string> fields = split(utf8, '.');
    if (fields.size() != 4) return false;
    for (const std::string& piece : fields) {
        unsigned value = 0;
        for (char digit : piece) {
            if (digit < '0' || digit > '9') return false;
            value = value * 10 + static_cast<unsigned>(digit - '0');
            if (value > 255) return false;
        }
    }
    return true;
}

bool ethScreen::IsIpInTheSubnetMask(const QString& address, const QString& mask, const QString& gateway)
{
    uint64_t a = 0;
    uint64_t m = 0;
    uint64_t g = 0;
    if (!binaryValue(address, &a) || !binaryValue(mask, &m) || !binaryValue(gateway, &g)) return false;
    return (~m | a) == (~m | g);
}

int ethScreen::checkLANConnectivity()
{
    const QString root = QString::fromStdString(kavri::builtinPath("/sys/class/net"));
    if (root.isEmpty()) return CarrierUnknown;
    // Only directories named eth*, sorted by name without regard to case.
    const QStringList interfaces = QDir(root).entryList({QStringLiteral("eth*")}, QDir::Dirs | QDir::NoDotAndDotDot,
                                                        QDir::Name | QDir::IgnoreCase);
    bool anyRead = false;
    for (const QString& name : interfaces) {
        const QString path = QStringLiteral("%1/%2/carrier").arg(root, name);
        QFile carrier(path);
        if (!carrier.open(QIODevice::ReadOnly | QIODevice::Text)) continue;
        anyRead = true;
        // At most kCarrierReadLimit bytes are read and trimmed of the newline. The first interface
        // reading "1" makes the result CarrierUp.
        if (carrier.read(kCarrierReadLimit).trimmed() == "1") return CarrierUp;
    }
    // CarrierDown needs at least one readable carrier file with none up. No readable file gives
    // CarrierUnknown, which callers treat like a present cable.
    return anyRead ? CarrierDown : CarrierUnknown;
}

// ---- not called by the panel ----

void ethScreen::getSysteminfo()
{
    // Takes the first non-loopback IPv4 address of any interface, fills address, MAC and mask from
    // it, and returns. With no such address only the host name changes.
    m_hostName->setText(QHostInfo::localHostName());
    for (const QNetworkInterface& device : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : device.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
            const QString text = ip.toString();
            m_address->setText(text);
            if (KAVRI_CONFIG* working = workingCopy()) {
                const std::string bytes = text.toStdString();
                // At most the array size minus one bytes are copied, so the terminator written
                // after them always fits.
                const size_t length = std::min(bytes.size(), sizeof working->SYSTEM.Address - 1);
                std::memcpy(working->SYSTEM.Address, bytes.data(), length);
                working->SYSTEM.Address[length] = '\0';
            }
            m_mac->setText(device.hardwareAddress());
            m_mask->setText(entry.netmask().toString());
            return;
        }
    }
}

void ethScreen::delay(int seconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Zero or negative seconds return at once. While waiting, pending events run in 100 ms slices
    // between 100 ms sleeps, so slots of this panel can run during the delay.
    while (elapsed.elapsed() < static_cast<qint64>(seconds) * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        QThread::msleep(100);
    }
}

}  // namespace OrvakElec::HandheldGui
