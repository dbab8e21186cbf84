// The LAN panel against the host's own SCPI front end (sdk_test_host on a leased 127.k, the GUI
// mapping its channel records): the host judges the texts the panel sends.
// Before Qt, whose "emit" keyword would break a member of that name in the reply codec.
#include "testsupport/sdk_test_host.h"

#include "gui_fixture.h"

#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"
#include "gui_portable/wdgethernet.h"
#include "testsupport/qt_test.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

TEST(LanPanelOnTheHost, EmptyMaskIsRefusedByTheHostAndApplyStopsThere)
{
    SdkTestHost host;
    ASSERT_TRUE(host.valid());
    ASSERT_TRUE(host.start()) << host.errorText();
    ScopedEnv root("KAVRI_ROOT", host.root().path());
    ScopedEnv subnet("KAVRI_MODULE_SUBNET", host.subnet().prefix());

    EventHandler handler;
    handler.InitChannels();
    ASSERT_NE(handler.channelConfigs, nullptr);
    ASSERT_NE(handler.scpiClient, nullptr);
    ASSERT_TRUE(waitFor([&] { return handler.scpiClient->isConnected(); }));
    {
        MainWindow window(nullptr, &handler);
        window.postInit();
        auto* area = new QGroupBox(&window);
        area->setGeometry(20, 475, 1060, 265);
        ethScreen panel(area, {STATE_LAN});
        panel.change_state(STATE_LAN, STATE_LAN);
        const std::string maskBefore = handler.getMask();
        const std::string gatewayBefore = handler.getGateway();
        const OnOff dhcpBefore = handler.getDhcpMode();
        ASSERT_FALSE(maskBefore.empty());

        area->findChild<QComboBox*>(QStringLiteral("lanDhcp"))->setCurrentIndex(1);
        const auto enter = [&](const char* name, const char* text) {
            auto* field = area->findChild<KeypadLineEdit*>(QString::fromLatin1(name));
            ASSERT_NE(field, nullptr) << name;
            field->setText(QString::fromLatin1(text));
            emit field->valueChanged();
        };
        enter("lanAddress", "192.168.1.10");
        enter("lanMask", "");
        ASSERT_NE(gatewayBefore, "192.168.1.77");
        enter("lanGateway", "192.168.1.77");
        ASSERT_NE(panel.pendingChanges(), 0);
        // The empty mask passes the panel's own check; no box opens.
        ASSERT_TRUE(ethScreen::IsIpInTheSubnetMask("192.168.1.10", "", "192.168.1.77"));
        const QStringList boxes =
            boxesDuring([&] { area->findChild<QPushButton*>(QStringLiteral("lanApply"))->click(); });
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();

        EXPECT_EQ(window.toast()->text(), "Failed to set static netmask ");
        EXPECT_EQ(handler.getIP(), "192.168.1.10");
        EXPECT_EQ(handler.getMask(), maskBefore);
        EXPECT_EQ(handler.getGateway(), gatewayBefore);
        EXPECT_EQ(handler.getDhcpMode(), dhcpBefore);
        EXPECT_NE(panel.pendingChanges(), 0);
        // The host refused the mask itself; neither the gateway nor DHCP followed, and no
        // network script ran.
        const std::string log = host.root().syslogText();
        EXPECT_NE(log.find("KavriX_setNetworkMask: Invalid network mask"), std::string::npos) << log;
        EXPECT_NE(log.find("\":SYST:COMM:LAN:IPAD \"192.168.1.10\"\""), std::string::npos) << log;
        EXPECT_EQ(log.find(":SYST:COMM:LAN:GAT"), std::string::npos) << log;
        EXPECT_EQ(log.find(":SYST:COMM:LAN:DHCP"), std::string::npos) << log;
        EXPECT_EQ(host.root().readFile("var/log/kavri-actions.log").find("network_config"), std::string::npos);
    }
    const ExitStatus status = host.stop();
    EXPECT_TRUE(status.exited) << status.describe();
}

}  // namespace
