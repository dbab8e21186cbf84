// The front panel's FPGA update client against the real module_udp_service on a leased 127.k:
// the image the module burns is the signed file without its trailer.
#include "gui_common/fpga_update.h"

#include "maint/packet.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QHostAddress>

#include <string>
#include <thread>
#include <vector>

namespace {

using kavri::testsupport::ModuleUdpService;

TEST(FpgaUpdateModule, ASignedImageIsBurnedWithoutItsTrailer)
{
    ModuleUdpService service;
    ASSERT_TRUE(service.valid());
    ASSERT_TRUE(service.start()) << service.errorText();

    const std::vector<std::uint8_t> raw = kavri::testsupport::rawFpgaImage(5000, 7);
    const std::vector<std::uint8_t> file = kavri::testsupport::signFpgaImage(raw);
    const QByteArray contents(reinterpret_cast<const char*>(file.data()), static_cast<int>(file.size()));
    ASSERT_TRUE(authenticateFpgaImage(contents));
    const QByteArray image = removeSignature(contents);

    bool result = false;
    // The updater lives on the thread that runs it, as in the product.
    std::thread worker([&] {
        FpgaUpdater updater;
        const QHostAddress target(QString::fromStdString(service.address()));
        updater.setTargets(&target, 1, kavri::maint::kUdpPort);
        updater.setImage(reinterpret_cast<const unsigned char*>(image.constData()),
                         static_cast<unsigned>(image.size()));
        result = updater.runBlocking(5000, 10, 50, 60000, 120000);
    });
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(kavri::testsupport::readWholeFile(service.root().file("tmp/zrx_udp_service/fpga_upgrade.img")),
              std::string(raw.begin(), raw.end()));
}

}  // namespace
