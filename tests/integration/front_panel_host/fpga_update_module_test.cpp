// The front panel's FPGA update against the real module_udp_service on a leased 127.k: the
// image the module burns is the signed file without its trailer, and an image that fails the
// front panel's own check never reaches the module.
#include "gui_common/datafw.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/system_ops.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/qt_test.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;

TEST(FpgaUpdateModule, ASignedImageIsBurnedWithoutItsTrailerAndABadOneNeverLeaves)
{
    ModuleUdpService service;
    ASSERT_TRUE(service.valid());
    ASSERT_TRUE(service.start()) << service.errorText();
    // The medium lives in the service's root; one channel: module 1 of the service's subnet.
    const ScopedEnv root("KAVRI_ROOT", service.root().path());
    const ScopedEnv subnet("KAVRI_MODULE_SUBNET", service.subnet().prefix());
    const std::string burned = service.root().file("tmp/zrx_udp_service/fpga_upgrade.img");
    EventHandler handler;
    ASSERT_EQ(handler.channelCount, 1u);
    QWidget parent;

    const auto update = [&](const std::vector<std::uint8_t>& file) {
        EXPECT_TRUE(service.root().writeFile("media/kavri/usb/kavri_top.bin", std::string(file.begin(), file.end())));
        const std::string manifest = service.root().create(
            "media/kavri/usb/Manifest", R"({"name":"FPGA image","version":"2.1","package":"kavri_top.bin"})");
        const fwData data(QStringList{QString::fromStdString(manifest)});
        bool result = false;
        const QStringList boxes = messageBoxesDuring([&] { result = doFpgaUpdate(data.at(0), &parent, &handler); });
        return std::make_pair(result, boxes);
    };

    std::vector<std::uint8_t> badCrc = signFpgaImage(rawFpgaImage(3000, 5));
    badCrc[40] ^= 0x01;
    const auto [refused, refusal] = update(badCrc);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refusal, QStringList{"FPGA image authentication failed.\n\nThe image may be corrupted, unsigned,\nor "
                                   "not intended for this device."});
    EXPECT_FALSE(service.root().exists("tmp/zrx_udp_service/fpga_upgrade.img"));

    const std::vector<std::uint8_t> raw = rawFpgaImage(5000, 7);
    const auto [result, boxes] = update(signFpgaImage(raw));
    EXPECT_TRUE(result);
    EXPECT_EQ(boxes, QStringList{"FPGA update completed.\nPlease power OFF/ON the device."});
    EXPECT_EQ(readWholeFile(burned), std::string(raw.begin(), raw.end()));
}

}  // namespace
