// The LAN panel: its address and subnet checks, the cable check on sysfs folders in a temporary
// root, and the panel in a main window over the fake host (loading, DHCP choice, address
// entry, Apply and its refusals, Cancel, the port) with screenshots.
#include "gui_fixture.h"

#include "gui_common/toast_overlay.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/wdgethernet.h"
#include "keypad_keys.h"
#include "qtlog/logmanager.h"
#include "testsupport/qt_test.h"
#include "wdgethernet_style.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QHostAddress>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

using Sent = std::vector<std::string>;

// The cases pin isIPAddress to exactly four dot-separated fields, each a decimal of at most 255.
// Empty fields and leading zeros pass, and so does one trailing dot: "192.168.1.10." counts as
// four fields because split drops the trailing empty one. "1.2.3.4.." keeps one empty field after
// the drop, makes five, and fails. Signs, blanks, letters and over-long digit runs fail too.
TEST(LanChecks, AddressHasFourDecimalFieldsOfAtMost255)
{
    const struct {
        const char* text;
        bool address;
    } cases[] = {
        {"192.168.1.10", true},
        {"192.168.1.10.", true},
        {"192.168..10", true},
        {"01.002.3.4", true},
        {".1.2.3", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"256.1.1.1", false},
        {"1.2.3.2550", false},
        {"", false},
        {"1.2.3.a", false},
        {"1.2.3.-4", false},
        {"1.2.3. 4", false},
        {"1.2.3.4..", false},
        {"99999999999999999999.1.1.1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ethScreen::isIPAddress(QString::fromLatin1(c.text)), c.address) << c.text;
}

// split drops only the last field and only when it is empty, while split2 keeps every field. For
// "" split yields no field and split2 one empty field.
TEST(LanChecks, SplitsKeepOrDropTheTrailingField)
{
    using Fields = std::vector<std::string>;
    const struct {
        const char* text;
        Fields fields;   // split
        Fields allKept;  // split2
    } cases[] = {
        {"1.2", {"1", "2"}, {"1", "2"}},
        {"1.2.", {"1", "2"}, {"1", "2", ""}},
        {".1..2", {"", "1", "", "2"}, {"", "1", "", "2"}},
        {"", {}, {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ethScreen::split(c.text, '.'), c.fields) << c.text;
        EXPECT_EQ(ethScreen::split2(c.text, '.'), c.allKept) << c.text;
    }
}

// IsIpInTheSubnetMask compares the address and the gateway under the mask. An empty mask sets no
// bit, so any gateway passes. An empty address field reads as 0. A nine-field text on either side
// fails the check.
TEST(LanChecks, GatewayMustShareTheAddressesSubnet)
{
    const struct {
        const char* address;
        const char* mask;
        const char* gateway;
        bool inside;
    } cases[] = {
        {"192.168.1.10", "255.255.255.0", "192.168.1.1", true},
        {"192.168.1.10", "255.255.255.0", "192.168.2.1", false},
        {"192.168.1.10", "", "10.0.0.1", true},  // no mask bit set
        {"192.168.1.10", "255.255.0.0", "192.168.200.7", true},
        {"10.1.2.3", "255.0.0.0", "11.1.2.3", false},
        {"192.168.1.10", "255.255.255.255", "192.168.1.10", true},
        {"192.168.1.10", "255.255.255.255", "192.168.1.11", false},
        {"192.168..10", "255.255.255.0", "192.168.0.1", true},  // the empty field reads 0
        // Nine fields are 72 binary digits: past 64 the check fails.
        {"1.1.1.1.1.1.1.1.1", "0.0.0.0", "1.1.1.1", false},
        {"1.1.1.1", "0.0.0.0", "1.1.1.1.1.1.1.1.1", false},
    };
    // Each case streams all three texts on failure, since the verdict depends on the three
    // together.
    for (const auto& c : cases)
        EXPECT_EQ(ethScreen::IsIpInTheSubnetMask(QString::fromLatin1(c.address), QString::fromLatin1(c.mask),
                                                 QString::fromLatin1(c.gateway)),
                  c.inside)
            << c.address << " " << c.mask << " " << c.gateway;
}

// checkLANConnectivity reads each "eth*" folder's carrier file under sys/class/net in the current
// root. It returns CarrierUp when any eth carrier reads 1, ignoring surrounding blanks. It returns
// CarrierDown when eth carriers were read and none was 1; "10" counts as not 1. It returns
// CarrierUnknown when there is no net folder, no eth folder, or no readable eth carrier.
TEST(LanChecks, CarrierOfTheFirstConnectedEthernetInterface)
{
    // An entry's carrier: its content, or nullptr for a folder in place of the file.
    struct Entry {
        // Folder name under sys/class/net; only names such as eth0 and eth1 count, so lo and wlan0
        // alone give CarrierUnknown.
        const char* name;
        const char* carrier;
    };
    const struct {
        const char* what;
        std::vector<Entry> entries;
        // Whether sys/class/net exists with no entries at all, which separates the "no folder"
        // case from "no interface"; both give CarrierUnknown.
        bool netFolder;
        int result;
    } cases[] = {
        {"eth0 up", {{"eth0", "1\n"}}, true, ethScreen::CarrierUp},
        {"eth0 down, eth1 up", {{"eth0", "0\n"}, {"eth1", "1\n"}}, true, ethScreen::CarrierUp},
        {"all down", {{"eth0", "0\n"}, {"eth1", "0\n"}}, true, ethScreen::CarrierDown},
        {"blanks around", {{"eth0", " 1 \n"}}, true, ethScreen::CarrierUp},
        {"no folder", {}, false, ethScreen::CarrierUnknown},
        {"no interface", {}, true, ethScreen::CarrierUnknown},
        {"only others", {{"lo", "1\n"}, {"wlan0", "1\n"}}, true, ethScreen::CarrierUnknown},
        {"folder as carrier", {{"eth0", nullptr}}, true, ethScreen::CarrierUnknown},
        {"folder skipped", {{"eth0", nullptr}, {"eth1", "1\n"}}, true, ethScreen::CarrierUp},
        {"folder skipped, down", {{"eth0", nullptr}, {"eth1", "0\n"}}, true, ethScreen::CarrierDown},
        {"carrier not 1", {{"eth0", "10\n"}}, true, ethScreen::CarrierDown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh root per case, so one case's interfaces never show through in the next.
        TempRoot root;
        ASSERT_TRUE(root.valid());
        if (c.netFolder) ASSERT_TRUE(root.makeFolder("sys/class/net"));
        for (const Entry& entry : c.entries) {
            const std::string carrier = std::string("sys/class/net/") + entry.name + "/carrier";
            // A null carrier puts a folder where the carrier file belongs. That entry is
            // unreadable and is passed over: "folder skipped" then takes eth1's value.
            ASSERT_TRUE(entry.carrier ? root.writeFile(carrier, entry.carrier) : root.makeFolder(carrier));
        }
        EXPECT_EQ(ethScreen::checkLANConnectivity(), c.result);
    }
    // An "eth*" entry that is a file, not a folder, is no interface.
    TempRoot root;
    // With nothing else in this root, a plain file named like an interface gives CarrierUnknown
    // even though it holds "1".
    ASSERT_TRUE(root.writeFile("sys/class/net/eth0", "1\n"));
    EXPECT_EQ(ethScreen::checkLANConnectivity(), ethScreen::CarrierUnknown);
}

// The panel in a sub-view area of the main window, as the system screen holds it.
class LanPanelTest : public WindowTest {
protected:
    // The log manager must start before any panel exists. It writes to log/front_panel.log under
    // the fixture's root, and logText reads that file back for the WARNING checks.
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
    }
    void TearDown() override
    {
        // The panel is destroyed before the base teardown, while the window that owns m_area still
        // exists.
        m_panel.reset();
        WindowTest::TearDown();
    }

    // The device's LAN settings before the window is built.
    void setDevice(bool dhcp, const char* address, const char* mask, const char* gateway)
    {
        // These records are what the panel loads and what Apply is later judged against. Each test
        // calls this before buildPanel so the window starts from them.
        setShared(LDT_IF_DHCP, dhcp ? 1 : 0);
        setSharedText(LDT_IF_ADDR, address);
        setSharedText(LDT_IF_MASK, mask);
        setSharedText(LDT_IF_GATE, gateway);
        // Port, MAC and host name are fixed here; the load test expects 5025, this MAC and
        // "zrx-bench" on the panel.
        setSharedText(LDT_IF_PORT, "5025");
        setSharedText(LDT_IF_MAC, "00:1a:2b:3c:4d:5e");
        setSharedText(LDT_HOST, "zrx-bench");
    }

    // The window, the area and the panel in it, without loading the panel.
    void buildPanel()
    {
        buildWindow();
        m_area = new QGroupBox(m_window.get());
        m_area->setGeometry(20, 475, 1060, 265);
        // The panel is given only STATE_LAN as its own state; change_state to any other state only
        // hides its widgets.
        m_panel = std::make_unique<ethScreen>(m_area, std::vector<STATE>{STATE_LAN});
    }
    // The box texts of loading the panel.
    QStringList open()
    {
        // change_state(STATE_LAN, STATE_LAN) is what loads the fields from the device. boxesDuring
        // collects the texts of message boxes opened meanwhile, so an empty list means loading
        // raised no box.
        return boxesDuring([&] { m_panel->change_state(STATE_LAN, STATE_LAN); });
    }

    // Overwrites eth0's carrier in the root, so a test can unplug or replug the cable between two
    // presses.
    void setCarrier(const char* content) { ASSERT_TRUE(m_root.writeFile("sys/class/net/eth0/carrier", content)); }

    template <typename T>
    T* widget(const char* name) const
    {
        // Widgets are found by object name inside the area only. EXPECT rather than ASSERT records
        // a missing name and still returns.
        auto* found = m_area->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    KeypadLineEdit* edit(const char* name) const { return widget<KeypadLineEdit>(name); }
    QString text(const char* name) const { return edit(name)->text(); }
    QComboBox* dhcp() const { return widget<QComboBox>("lanDhcp"); }
    QPushButton* apply() const { return widget<QPushButton>("lanApply"); }
    QPushButton* cancel() const { return widget<QPushButton>("lanCancel"); }

    // What the keypad leaves behind: the text, then valueChanged().
    void enter(const char* field, const QString& text)
    {
        // The panel checks the text on valueChanged: an invalid entry such as "1.2.3" comes back
        // emptied after this call.
        KeypadLineEdit* target = edit(field);
        target->setText(text);
        emit target->valueChanged();
    }
    void enterStatic(const char* address, const char* mask, const char* gateway)
    {
        // Address, mask, gateway: the same order the commands later go out in.
        enter("lanAddress", QString::fromLatin1(address));
        enter("lanMask", QString::fromLatin1(mask));
        enter("lanGateway", QString::fromLatin1(gateway));
    }
    QStringList pressApply()
    {
        // The click runs inside boxesDuring, so the returned texts are exactly the refusals of
        // this press.
        return boxesDuring([&] { apply()->click(); });
    }

    std::string logText() const { return m_root.readFile("log/front_panel.log"); }

    // Apply and Cancel both enabled and pressed, or both disabled and not.
    void expectButtons(bool pending) const
    {
        // Apply and Cancel share one style pair, so one loop checks both.
        for (QPushButton* button : {apply(), cancel()}) {
            EXPECT_EQ(button->isEnabled(), pending) << button->text().toStdString();
            EXPECT_EQ(button->styleSheet(),
                      pending ? PRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE : UNPRESSED_APPLY_CANCEL_CHANGES_BTN_STYLE);
        }
    }
    // The address fields' mode: editable with their edit style, or disabled and grey.
    void expectEditable(bool editable) const
    {
        for (const char* name : {"lanAddress", "lanMask", "lanGateway"}) {
            EXPECT_EQ(edit(name)->isEnabled(), editable) << name;
            EXPECT_EQ(edit(name)->styleSheet(), editable ? ETH_WIDGET_EDIT_STYLE : ETH_WIDGET_NO_EDIT_STYLE) << name;
        }
        // The port field stays disabled in both DHCP modes, yet enter() can still set its text,
        // which is how the port test drives it.
        EXPECT_FALSE(edit("lanPort")->isEnabled());
        EXPECT_EQ(edit("lanPort")->styleSheet(), ETH_WIDGET_NO_EDIT_STYLE);
    }

    // Lives as long as the test, so warnings from Apply reach the log file that logText reads.
    Logger::LogManager m_log;
    QGroupBox* m_area = nullptr;  // child of the window
    // Held by pointer so TearDown and the screenshot loop can destroy it before the window.
    std::unique_ptr<ethScreen> m_panel;
};

TEST_F(LanPanelTest, LoadShowsTheDeviceSettings)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    // Built from the working copy's DHCP, and left empty until loaded.
    EXPECT_EQ(dhcp()->currentText(), "Static IP");
    // The combo's item data is the mode: 0 for "Dynamic" at index 0, 1 for "Static IP".
    EXPECT_EQ(dhcp()->currentData().toInt(), 1);
    EXPECT_EQ(dhcp()->itemData(0).toInt(), 0);
    EXPECT_EQ(dhcp()->itemText(0), "Dynamic");
    EXPECT_EQ(text("lanAddress"), "");
    EXPECT_EQ(apply()->text(), "Applay Changes");
    EXPECT_EQ(edit("lanGateway")->geometry(), QRect(280, 220, 210, 35));
    EXPECT_EQ(apply()->geometry(), QRect(595, 220, 195, 35));
    EXPECT_EQ(cancel()->geometry(), QRect(825, 220, 195, 35));

    // Once loaded, the fields equal the device, so no bit is pending and both buttons are off.
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(text("lanAddress"), "10.0.0.5");
    EXPECT_EQ(text("lanMask"), "255.0.0.0");
    EXPECT_EQ(text("lanGateway"), "10.0.0.1");
    EXPECT_EQ(text("lanPort"), "5025");
    EXPECT_EQ(widget<QLabel>("lanMac")->text(), "00:1a:2b:3c:4d:5e");
    EXPECT_EQ(widget<QLabel>("lanHostName")->text(), "zrx-bench");
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectEditable(true);
    expectButtons(false);
    EXPECT_FALSE(edit("lanAddress")->isHidden());

    // Another state only hides it.
    m_panel->change_state(STATE_RECALL, STATE_LAN);
    EXPECT_TRUE(edit("lanAddress")->isHidden());
    EXPECT_TRUE(apply()->isHidden());
}

TEST_F(LanPanelTest, StaticApplySendsTheThreeValuesThenDhcpOff)
{
    setDevice(true, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(dhcp()->currentText(), "Dynamic");
    expectEditable(false);
    markNow();

    dhcp()->setCurrentIndex(1);
    expectEditable(true);
    enterStatic("192.168.1.10", "255.255.255.0", "192.168.2.1");
    // Pending bits: 1 for the DHCP choice, 2 address, 4 mask, 8 gateway. Here the device runs DHCP
    // and all three fields differ, so all four are set: 1|2|4|8 = 15.
    EXPECT_EQ(m_panel->pendingChanges(), 1 | 2 | 4 | 8);
    EXPECT_EQ(pressApply(), QStringList{"The DG and IP is not in the range of the subnet mask"});
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(m_panel->pendingChanges(), 15);
    EXPECT_EQ(text("lanGateway"), "192.168.2.1");

    enter("lanGateway", "192.168.1.1");
    EXPECT_TRUE(pressApply().isEmpty());
    // The static order: address, mask, gateway, then DHCP OFF last.
    EXPECT_EQ(sent(), (Sent{":SYST:COMM:LAN:IPAD \"192.168.1.10\"", ":SYST:COMM:LAN:MASK \"255.255.255.0\"",
                            ":SYST:COMM:LAN:GAT \"192.168.1.1\"", ":SYST:COMM:LAN:DHCP OFF"}));
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectButtons(false);
    // Reloaded from what the device holds now.
    EXPECT_EQ(m_records->text(1, LDT_IF_ADDR), "192.168.1.10");
    EXPECT_EQ(text("lanAddress"), "192.168.1.10");
    EXPECT_EQ(text("lanGateway"), "192.168.1.1");
    EXPECT_EQ(dhcp()->currentText(), "Static IP");
    expectEditable(true);
    // A fully accepted Apply logs no warning.
    EXPECT_EQ(logText().find("WARNING"), std::string::npos) << logText();
}

TEST_F(LanPanelTest, CableUnpluggedStopsLoadAndApply)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    setCarrier("0\n");
    buildPanel();
    markNow();
    EXPECT_EQ(open(), QStringList{"LAN cable not connected. You need to connect cable first"});
    EXPECT_EQ(text("lanAddress"), "");
    EXPECT_EQ(text("lanPort"), "");
    EXPECT_EQ(widget<QLabel>("lanMac")->text(), "");

    enterStatic("192.168.1.10", "255.255.255.0", "192.168.1.1");
    ASSERT_TRUE(apply()->isEnabled());
    EXPECT_EQ(pressApply(), QStringList{"LAN cable not connected. You need to connect cable first"});
    EXPECT_EQ(sent(), Sent{});
    // The device is already static, so the DHCP bit stays clear and only the three field bits are
    // set: 2|4|8 = 14.
    EXPECT_EQ(m_panel->pendingChanges(), 2 | 4 | 8);
    EXPECT_EQ(text("lanAddress"), "192.168.1.10");

    // Plugged in, the same press goes through.
    setCarrier("1\n");
    // The cable is checked at each press, not cached from loading.
    EXPECT_TRUE(pressApply().isEmpty());
    EXPECT_EQ(sent().size(), 4u);
    EXPECT_EQ(m_panel->pendingChanges(), 0);
}

// Each case refuses one header with error -224. The wire column shows that commands go out up to
// and including the refused one and none after it.
TEST_F(LanPanelTest, RefusedStaticCommandStopsThereAndKeepsTheChanges)
{
    setDevice(true, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    const struct {
        const char* header;
        Sent wire;
        const char* toast;
        const char* logLine;
    } cases[] = {
        {":SYST:COMM:LAN:IPAD",
         {":SYST:COMM:LAN:IPAD \"192.168.1.10\""},
         "Failed to set static ip 192.168.1.10",
         "Failed to set ip address 192.168.1.10"},
        {":SYST:COMM:LAN:MASK",
         {":SYST:COMM:LAN:IPAD \"192.168.1.10\"", ":SYST:COMM:LAN:MASK \"255.255.255.0\""},
         "Failed to set static netmask 255.255.255.0",
         "Failed to set netmask 255.255.255.0"},
        {":SYST:COMM:LAN:GAT",
         {":SYST:COMM:LAN:IPAD \"192.168.1.10\"", ":SYST:COMM:LAN:MASK \"255.255.255.0\"",
          ":SYST:COMM:LAN:GAT \"192.168.1.1\""},
         "Failed to set static gateway 192.168.1.1",
         "Failed to set gateway 192.168.1.1"},
        {":SYST:COMM:LAN:DHCP",
         {":SYST:COMM:LAN:IPAD \"192.168.1.10\"", ":SYST:COMM:LAN:MASK \"255.255.255.0\"",
          ":SYST:COMM:LAN:GAT \"192.168.1.1\"", ":SYST:COMM:LAN:DHCP OFF"},
         "Failed to set static configuration",
         "Failed to set static configuration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        // Only the current case's header is refused; earlier rules are dropped.
        m_host.clearRules();
        m_host.onHeader(c.header, Reply::error(-224, "Illegal parameter value"));
        // Re-entering the same values each round leaves the pending bits as the last refusal kept
        // them.
        dhcp()->setCurrentIndex(1);
        enterStatic("192.168.1.10", "255.255.255.0", "192.168.1.1");
        const uint8_t before = m_panel->pendingChanges();
        ASSERT_NE(before, 0);
        markNow();
        clearToast();
        EXPECT_TRUE(pressApply().isEmpty());
        EXPECT_EQ(sent(), c.wire);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_NE(logText().find(std::string("WARNING")), std::string::npos) << logText();
        EXPECT_NE(logText().find(c.logLine), std::string::npos) << logText();
        // A refusal keeps every pending bit and the typed texts, so Apply can be pressed again.
        EXPECT_EQ(m_panel->pendingChanges(), before);
        expectButtons(true);
        EXPECT_EQ(text("lanMask"), "255.255.255.0");
    }
    // Every case failed one command, so the device's DHCP record is still 1.
    EXPECT_EQ(m_records->number(1, LDT_IF_DHCP), 1);
}

// A dynamic Apply sends only DHCP ON. Accepted or refused, it clears the pending bits and reloads
// the panel from the device.
TEST_F(LanPanelTest, DynamicApplyReloadsWhetherOrNotItWorked)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    markNow();

    // Refused: the toast and the log line, and the panel shows the device again.
    m_host.onHeader(":SYST:COMM:LAN:DHCP", Reply::error(-224, "Illegal parameter value"));
    dhcp()->setCurrentIndex(0);
    expectEditable(false);
    // Only the DHCP bit is set; the greyed fields count for nothing in dynamic mode.
    EXPECT_EQ(m_panel->pendingChanges(), 1);
    EXPECT_TRUE(pressApply().isEmpty());
    EXPECT_EQ(sent(), Sent{":SYST:COMM:LAN:DHCP ON"});
    EXPECT_EQ(toast(), "Failed to set dynamic configuration");
    EXPECT_NE(logText().find("Failed to set dynamic configuration"), std::string::npos) << logText();
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectButtons(false);
    // The refusal left the device static, so reloading shows "Static IP" and editable fields
    // again.
    EXPECT_EQ(dhcp()->currentText(), "Static IP");
    expectEditable(true);

    // Accepted: the fields greyed as the device now runs DHCP.
    m_host.clearRules();
    dhcp()->setCurrentIndex(0);
    EXPECT_TRUE(pressApply().isEmpty());
    EXPECT_EQ(sent(), Sent{":SYST:COMM:LAN:DHCP ON"});
    // Record 1 now reads DHCP on, and the reload below follows it.
    EXPECT_EQ(m_records->number(1, LDT_IF_DHCP), 1);
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectButtons(false);
    EXPECT_EQ(dhcp()->currentText(), "Dynamic");
    expectEditable(false);
}

// The bits follow the difference from the device, not the history of edits: putting back the
// device's own value clears its bit.
TEST_F(LanPanelTest, PendingBitsFollowTheDifferencesFromTheDevice)
{
    setDevice(true, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    markNow();

    dhcp()->setCurrentIndex(1);
    EXPECT_EQ(m_panel->pendingChanges(), 1);
    expectButtons(true);
    dhcp()->setCurrentIndex(0);
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectButtons(false);
    dhcp()->setCurrentIndex(1);

    const struct {
        const char* field;
        const char* typed;
        const char* shown;  // after the check
        uint8_t bit;
        bool pending;
    } entries[] = {
        {"lanAddress", "10.0.0.5", "10.0.0.5", 2, false},  // the device's own address
        {"lanAddress", "10.0.0.6", "10.0.0.6", 2, true},
        {"lanAddress", "192.168..10", "192.168..10", 2, true},
        {"lanAddress", "1.2.3", "", 2, true},  // emptied, and empty is not the device's
        {"lanAddress", "10.0.0.5", "10.0.0.5", 2, false},
        {"lanMask", "256.0.0.0", "", 4, true},
        {"lanMask", "255.0.0.0", "255.0.0.0", 4, false},
        {"lanGateway", "10.0.0.254", "10.0.0.254", 8, true},
        {"lanGateway", "10.0.0.1", "10.0.0.1", 8, false},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(std::string(e.field) + " " + e.typed);
        enter(e.field, QString::fromLatin1(e.typed));
        EXPECT_EQ(text(e.field), e.shown);
        EXPECT_EQ((m_panel->pendingChanges() & e.bit) != 0, e.pending);
    }
    // All three fields are back at the device's values, leaving only the DHCP bit. Nothing is sent
    // without Apply.
    EXPECT_EQ(m_panel->pendingChanges(), 1);
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(LanPanelTest, KeypadEntryReachesThePanel)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    // The keypad opens as a modal from a click, so the window must be shown before the field is
    // clicked.
    m_window->show();
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
    EXPECT_TRUE(open().isEmpty());
    const struct {
        std::vector<const char*> keys;
        const char* shown;
        uint8_t pending;
    } entries[] = {
        {{"1", "0", ".", "0", ".", "0", ".", "9"}, "10.0.0.9", 2},
        {{"1", "0", ".", "0", ".", "0", ".", "5"}, "10.0.0.5", 0},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.shown);
        bool opened = false;
        // onNextModal runs this handler when the keypad opens. The handler checks the keypad's
        // title, presses each key by label, then ENTER.
        onNextModal([&](QWidget* modal) {
            auto* keypad = qobject_cast<VirtKeyboard*>(modal);
            ASSERT_NE(keypad, nullptr);
            opened = true;
            QStringList titles;
            for (const QLabel* label : keypad->findChildren<QLabel*>()) titles << label->text();
            EXPECT_TRUE(titles.contains("Enter static IP for device")) << titles.join('|').toStdString();
            for (const char* key : e.keys) {
                VKButton* found = keypad_keys::keyLabelled(*keypad, QString::fromLatin1(key));
                ASSERT_NE(found, nullptr) << key;
                found->click();
            }
            VKButton* enter = keypad_keys::keyLabelled(*keypad, QStringLiteral("ENTER"));
            ASSERT_NE(enter, nullptr);
            enter->click();
        });
        // A click, not a touch: the offscreen screen is smaller than the window.
        QTest::mouseClick(edit("lanAddress"), Qt::LeftButton);
        // Fails here if the keypad never opened, rather than only through a stale text.
        EXPECT_TRUE(opened);
        EXPECT_EQ(text("lanAddress"), e.shown);
        EXPECT_EQ(m_panel->pendingChanges(), e.pending);
    }
}

TEST_F(LanPanelTest, CancelPutsTheDeviceValuesBackBeforeTheCableCheck)
{
    setDevice(true, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    markNow();
    dhcp()->setCurrentIndex(1);
    enterStatic("192.168.1.10", "255.255.255.0", "192.168.1.1");
    ASSERT_EQ(m_panel->pendingChanges(), 15);

    setCarrier("0\n");
    // Cancel restores the device values first and only then checks the cable. With the cable out,
    // the box opens, yet the fields, the mode and the bits are already reset.
    EXPECT_EQ(boxesDuring([&] { cancel()->click(); }),
              QStringList{"LAN cable not connected. You need to connect cable first"});
    EXPECT_EQ(dhcp()->currentText(), "Dynamic");
    EXPECT_EQ(text("lanAddress"), "10.0.0.5");
    EXPECT_EQ(text("lanMask"), "255.0.0.0");
    EXPECT_EQ(text("lanGateway"), "10.0.0.1");
    EXPECT_EQ(text("lanPort"), "5025");
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    expectButtons(false);
    // The device runs DHCP, so the restored fields are greyed.
    expectEditable(false);
    EXPECT_EQ(sent(), Sent{});

    // With the cable back, Cancel reloads without a box.
    setCarrier("1\n");
    dhcp()->setCurrentIndex(1);
    enter("lanAddress", "10.0.0.9");
    // With the cable in, Cancel reloads silently and sends nothing.
    EXPECT_TRUE(boxesDuring([&] { cancel()->click(); }).isEmpty());
    EXPECT_EQ(text("lanAddress"), "10.0.0.5");
    EXPECT_EQ(m_panel->pendingChanges(), 0);
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(LanPanelTest, PortIsShownButNeverSent)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    expectEditable(true);  // the port stays disabled in static mode
    markNow();

    const struct {
        const char* typed;
        const char* shown;
        bool pending;
    } ports[] = {{"5025", "5025", false}, {"65534", "65534", true}, {"65535", "", true}, {"70000", "", true}};
    for (const auto& p : ports) {
        enter("lanPort", QString::fromLatin1(p.typed));
        EXPECT_EQ(text("lanPort"), p.shown) << p.typed;
        EXPECT_EQ((m_panel->pendingChanges() & 16) != 0, p.pending) << p.typed;
    }
    enter("lanPort", "6000");
    enterStatic("10.0.0.6", "255.0.0.0", "10.0.0.1");
    EXPECT_TRUE(pressApply().isEmpty());
    // Bit 16 adds no command: a static Apply sends the same four commands, and the reload puts the
    // device's port back.
    EXPECT_EQ(sent(), (Sent{":SYST:COMM:LAN:IPAD \"10.0.0.6\"", ":SYST:COMM:LAN:MASK \"255.0.0.0\"",
                            ":SYST:COMM:LAN:GAT \"10.0.0.1\"", ":SYST:COMM:LAN:DHCP OFF"}));
    EXPECT_EQ(text("lanPort"), "5025");  // the device's again

    dhcp()->setCurrentIndex(0);
    expectEditable(false);
    enter("lanPort", "6000");
    EXPECT_TRUE(pressApply().isEmpty());
    EXPECT_EQ(sent(), Sent{":SYST:COMM:LAN:DHCP ON"});
    // In dynamic mode too, only DHCP ON goes out, and the port record stays 5025.
    EXPECT_EQ(m_records->text(1, LDT_IF_PORT), "5025");
    expectEditable(false);
}

// The record's address is shown exactly as stored, quote included.
TEST_F(LanPanelTest, RecordAddressWithAQuoteIsNeverSent)
{
    setDevice(false, "1.2.3.4\";*RST", "255.255.255.0", "1.2.3.254");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    EXPECT_EQ(text("lanAddress"), "1.2.3.4\";*RST");
    markNow();
    enter("lanGateway", "1.2.3.1");
    clearToast();
    // Apply sends nothing: the address is refused before any command, with the same toast and log
    // line as a refused IPAD.
    EXPECT_TRUE(pressApply().isEmpty());
    EXPECT_EQ(sent(), Sent{});
    EXPECT_EQ(toast(), "Failed to set static ip 1.2.3.4\";*RST");
    EXPECT_NE(logText().find("Failed to set ip address 1.2.3.4\";*RST"), std::string::npos) << logText();
    // The address field shows the record's own text, so only the gateway bit (8) is pending.
    EXPECT_EQ(m_panel->pendingChanges(), 8);
}

TEST_F(LanPanelTest, SystemInfoFillsTheAddressFromThisMachine)
{
    setDevice(false, "10.0.0.5", "255.0.0.0", "10.0.0.1");
    buildPanel();
    EXPECT_TRUE(open().isEmpty());
    // getSysteminfo reads this machine's host name and addresses, so the checks below only bound
    // what it may set.
    m_panel->getSysteminfo();
    EXPECT_FALSE(widget<QLabel>("lanHostName")->text().isEmpty());
    const QString address = text("lanAddress");
    // The working copy holds what the field shows, unless no interface had an IPv4 address.
    if (address != "10.0.0.5") {
        EXPECT_FALSE(QHostAddress(address).isLoopback()) << address.toStdString();
        EXPECT_EQ(QString::fromLatin1(m_window->workingCopy()->SYSTEM.Address), address);
    }
}

TEST_F(LanPanelTest, Screenshots)
{
    // Both modes are drawn from the same addresses. The window is rebuilt for each, since the
    // device records must be set before buildPanel.
    for (bool dynamic : {false, true}) {
        setDevice(dynamic, "192.168.1.10", "255.255.255.0", "192.168.1.1");
        buildPanel();
        m_area->resize(1060, 265);
        m_window->show();
        ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); }));
        EXPECT_TRUE(open().isEmpty());
        const QString path =
            saveScreenshot(m_area, dynamic ? QStringLiteral("lan_dynamic") : QStringLiteral("lan_static"));
        expectScreenshot(path, QSize(1060, 265));
        // The panel goes before the window that owns its area, as in TearDown.
        m_panel.reset();
        m_window.reset();
    }
}

}  // namespace
