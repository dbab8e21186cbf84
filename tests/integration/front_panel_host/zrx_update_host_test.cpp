// A module package from a medium through the front panel's flow and sdk_test_host to two
// scripted modules: the GUI side runs in this process on the host's own root.
// Before any Qt header: the host helpers' reply code has a member that Qt's "emit" would hide.
#include "testsupport/sdk_test_host.h"

#include "gui_common/datafw.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/scpi_client.h"
#include "gui_common/system_ops.h"
#include "testsupport/actions_log.h"
#include "testsupport/fake_module.h"
#include "testsupport/qt_test.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;

constexpr const char* kPackage = "zrx_module_2.0.1.tar.gz";

TEST(FrontPanelModuleUpdate, PackageReachesEveryModuleAndTheHostReboots)
{
    SdkTestHost host;
    ASSERT_TRUE(host.valid());
    std::vector<std::unique_ptr<FakeModule>> modules;
    for (int n = 1; n <= 2; ++n) {
        modules.push_back(std::make_unique<FakeModule>(host.subnet(), n));
        ASSERT_TRUE(modules.back()->start()) << "module " << n;
    }
    ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
    const size_t startActions = recordedCommands(host.root().path()).size();

    const ScopedEnv root("KAVRI_ROOT", host.root().path());
    const ScopedEnv subnet("KAVRI_MODULE_SUBNET", host.subnet().prefix());
    const std::string package = binaryContent(200 * 1000);
    ASSERT_TRUE(host.root().writeFile(std::string("media/kavri/usb/") + kPackage, package));
    const std::string manifest = host.root().create(
        "media/kavri/usb/Manifest", std::string(R"({"name":"ZRX","version":"2.0.1","package":")") + kPackage + "\"}");
    const fwData data(findManifests(mediaFolder()));
    ASSERT_EQ(data.size(), 1u);

    EventHandler handler;
    handler.InitChannels();
    ASSERT_NE(handler.scpiClient, nullptr);
    ASSERT_TRUE(waitFor([&] { return handler.scpiClient->isConnected(); }));
    QWidget parent;
    // The host answers only after the push, which may come after the GUI stopped waiting: then
    // the flow reports its failure while the host carries on.
    const QStringList boxes = messageBoxesDuring([&] { doZRXUpdate(data.at(0), &parent, &handler); });
    EXPECT_TRUE(boxes.isEmpty() || boxes == QStringList{QString("Failed to start ZRX upgrade for ") + kPackage})
        << boxes.join("|").toStdString();

    const std::string push = ":SYST:UPD:SOFT #6200000" + package + "\r\n";
    for (int n = 1; n <= 2; ++n) {
        FakeModule& module = *modules[static_cast<size_t>(n - 1)];
        EXPECT_TRUE(waitFor([&] {
            const std::vector<std::string> received = module.received();
            const auto pushed = std::find(received.begin(), received.end(), push);
            return pushed != received.end() && std::find(pushed, received.end(), ":SYST:REST\r\n") != received.end();
        })) << "module "
            << n;
    }
    std::vector<std::string> actions;
    EXPECT_TRUE(waitFor([&] {
        const std::vector<std::string> all = recordedCommands(host.root().path());
        actions.assign(all.begin() + static_cast<long>(std::min(startActions, all.size())), all.end());
        return std::find(actions.begin(), actions.end(), "sudo reboot") != actions.end();
    }));
    EXPECT_EQ(actions, (std::vector<std::string>{"sync", "sudo reboot"}));
    // The host took the package it pushed out of the upgrade folder.
    EXPECT_FALSE(host.root().exists(std::string("home/kavri/orvak/upgrade/kavrix/") + kPackage));
}

}  // namespace
