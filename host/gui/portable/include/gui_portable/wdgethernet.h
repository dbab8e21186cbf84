// The LAN panel of the system screen: DHCP or static addressing, the static address, mask and
// gateway entered on the keypad, the SCPI port, MAC address and host name as the channel
// records hold them. `pendingChanges` marks the settings that differ from the device; Apply
// sends the LAN commands through the EventHandler, Cancel puts the record's values back. The
// LAN cable is checked in the sysfs tree before the panel loads and before anything is sent.
#pragma once

#include "gui_portable/iguiscreen.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class EventHandler;
class QLabel;
class QPushButton;
class QWidget;
struct KAVRI_CONFIG;

namespace OrvakElec::HandheldGui {

class ComboBox;
class MainWindow;
class KeypadLineEdit;
class vkIPEdit;
class vkNoUnitsEdit;

class ethScreen final : public IGuiScreen {
public:
    // The bits of `pendingChanges`.
    enum PendingBit : uint8_t {
        PendingDhcp = 1,
        PendingAddress = 2,
        PendingMask = 4,
        PendingGateway = 8,
        PendingPort = 16,
    };
    // What checkLANConnectivity answers.
    enum Carrier {
        CarrierDown = 0,
        CarrierUp = 1,
        CarrierUnknown = 2,
    };

    // `parent` is the system screen's sub-view area; the EventHandler and the toast are those of
    // the main window above it.
    ethScreen(QWidget* parent, std::vector<STATE> states);
    ~ethScreen() override;

    // The panel loads in change_state, not here.
    void update_from_config(STATE state) override;
    void show() override;
    void hide() override;
    // The panel's entry point: loads it for STATE_LAN, hides it for any other state.
    void change_state(STATE state, STATE previous);

    void onDhcpBnClicked();
    void onIPBnClicked();
    void onPortBnClicked();
    void onMaskBnClicked();
    void onDefaultGatewayBnClicked();
    void onApplyChangesBnClicked();
    void onCancelChangesBnClicked();

    // Apply and Cancel enabled (and pressed) exactly while changes wait.
    void updateApplyCancel();

    // Four dot-separated decimal fields of at most 255 each; an empty field counts as 0.
    static bool isIPAddress(const QString& text);
    // Whether the address and the gateway agree in every bit the mask sets.
    static bool IsIpInTheSubnetMask(const QString& address, const QString& mask, const QString& gateway);
    // CarrierUp when an "eth*" interface has its carrier, CarrierDown when every carrier
    // read was down, CarrierUnknown when none could be read.
    static int checkLANConnectivity();
    // Fields up to each delimiter: a trailing delimiter adds no empty field.
    static std::vector<std::string> split(const std::string& text, char delimiter);
    // Every field between delimiters, empty ones included.
    static std::vector<std::string> split2(const std::string& text, char delimiter);

    // Fills the host name, address, mask and MAC from this machine's own interfaces.
    void getSysteminfo();
    // Waits `seconds` while the GUI keeps processing events.
    static void delay(int seconds);

    uint8_t pendingChanges() const { return m_pendingChanges; }

private:
    KAVRI_CONFIG* workingCopy() const;
    // Every widget of the panel, the row titles included.
    std::vector<QWidget*> widgets() const;
    // Whether the shared record's DHCP is on.
    bool deviceUsesDhcp() const;
    // Sets or clears `bit`, then the buttons.
    void markPending(uint8_t bit, bool pending);
    // An entered address: emptied unless valid, its bit set unless it equals the device's.
    void addressEntered(KeypadLineEdit* field, uint8_t bit, const std::string& deviceValue);
    void setAddressFieldsEditable(bool editable);
    void clearPending();
    void showCableBox() const;
    void showToast(const QString& text) const;
    // Runs one LAN setter; on failure the log warning (with `value`) and the toast.
    bool sent(int result, const char* logFormat, const QString& toastText, const QString& value) const;

    EventHandler* m_eventHandler = nullptr;
    MainWindow* m_mainWindow = nullptr;
    uint8_t m_pendingChanges = 0;

    std::vector<QLabel*> m_labels;  // the six row titles
    ComboBox* m_dhcp;
    vkIPEdit* m_address;
    vkIPEdit* m_mask;
    vkIPEdit* m_gateway;
    vkNoUnitsEdit* m_port;
    QLabel* m_mac;
    QLabel* m_hostName;
    QPushButton* m_apply;
    QPushButton* m_cancel;
    // The widgets the panel deletes itself, whichever of it and its parent goes first.
    std::vector<QPointer<QWidget>> m_owned;
};

}  // namespace OrvakElec::HandheldGui
