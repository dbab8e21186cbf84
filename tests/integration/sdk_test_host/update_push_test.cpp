// Module updates through sdk_test_host: a block sent over SCPI is stored in the host's update
// folder and pushed byte for byte to every module, before scripted modules and before a real
// module_scpi_server whose simulated flash shows what it burned.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_modules_host.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_server.h"

namespace {

using namespace kavri::testsupport;

// The update folder, relative to the host's root, which SetUp creates for each test; stored() and
// the FPGA test look for the host's files in it.
constexpr const char* kFolder = "home/kavri/orvak/upgrade/kavrix";
// Where the real module server keeps the image it burned, relative to that server's own root.
constexpr const char* kModuleFlash = "var/lib/kavri/fpga/flash.bin";

// Bytes that hold every value, CR and LF included, so nothing may end the block early.
std::string payload(size_t size)
{
    std::string data(size, '\0');
    // Byte i is (i*7 + i/251) & 0xFF: i = 38 gives 266 & 0xFF = 10 (LF) and i = 75 gives 525 &
    // 0xFF = 13 (CR), so a reader that stops at a line end would cut the block.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return data;
}

std::string block(const std::string& bytes)
{
    // A definite-length block: '#', the digit count of the length, the length, then the bytes;
    // "pkg" becomes "#13pkg" and 100,000 bytes get the header "#6100000".
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

class HostUpdatePush : public FakeModulesHost {
protected:
    void SetUp() override
    {
        FakeModulesHost::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, so no test runs without
        // the folder.
        ASSERT_TRUE(host.root().makeFolder(kFolder));
    }
    // What module n received on its last connection.
    std::string lastReceived(int n)
    {
        const std::vector<std::string> all = module(n).received();
        // Entries follow the module's connections, so back() is the newest; an empty list gives ""
        // instead of calling back() on it.
        return all.empty() ? std::string() : all.back();
    }
    bool stored(const char* name) { return host.root().exists(std::string(kFolder) + "/" + name); }
};

TEST_F(HostUpdatePush, SoftwareBlockReachesEveryModuleAndTheStoredFileGoes)
{
    start(2);
    const std::string package = payload(100 * 1000);
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block(package)), "+OK");
    // The host passes the block on in the short command form, with the same header and bytes,
    // ended by CRLF.
    for (int n = 1; n <= 2; ++n) EXPECT_TRUE(lastReceived(n) == ":SYST:UPD:SOFT #6100000" + package + "\r\n") << n;
    // Unlike the FPGA image below, the software package is not left in the folder after the push.
    EXPECT_FALSE(stored("zrx_module_1.2.3.tar.gz"));
    // No restart follows an upload.
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(lastReceived(n).rfind(":SYST:REST", 0), std::string::npos);
}

TEST_F(HostUpdatePush, FpgaBlockReachesEveryModuleAndTheImageStays)
{
    start(2);
    const std::string image = payload(4096);
    EXPECT_EQ(ask(":SYSTem:UPDate:FPGA " + block(image)), "+OK");
    for (int n = 1; n <= 2; ++n) EXPECT_TRUE(lastReceived(n) == ":SYST:UPD:FPGA #44096" + image + "\r\n") << n;
    EXPECT_TRUE(host.root().readFile(std::string(kFolder) + "/fpga_image.bin") == image);
}

TEST_F(HostUpdatePush, RefusingModuleMakesTheUploadFail)
{
    start(2);
    module(1).answer(":SYST:UPD:SOFT", "-ERR -200, \"Execution error\"\r\n");
    module(2).answer(":SYST:UPD:FPGA", "-ERR -161, \"Invalid block data\"\r\n");
    // Module 1 refuses the software push and module 2 the FPGA push; the test expects the same
    // -223 reply for both.
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block("pkg")), "-ERR -223, \"Too much data\"");
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block("img")), "-ERR -223, \"Too much data\"");
    // Both modules got the FPGA block as their last connection, so module 1's refusal of the
    // software push did not keep the FPGA push from it.
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(lastReceived(n), ":SYST:UPD:FPGA #13img\r\n") << n;
    EXPECT_TRUE(logged("KavriX_softwareUpdate: Failed to update kavrix software"));
    EXPECT_TRUE(logged("KavriX_fpgaUpdate: Failed to update kavrix fpga"));
    EXPECT_FALSE(stored("zrx_module_1.2.3.tar.gz"));
    EXPECT_TRUE(stored("fpga_image.bin"));
}

TEST_F(HostUpdatePush, BlockLargerThanTheInputBufferIsRefusedUnsent)
{
    start(1);
    const size_t before = module(1).connections();
    // 3,145,729 bytes, one past 3 MiB; the refusal must come before the host connects to the
    // module, which the unchanged connection count shows.
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block(payload(3 * 1024 * 1024 + 1))).rfind("-ERR -363, ", 0), 0u);
    EXPECT_EQ(module(1).connections(), before);
    EXPECT_FALSE(stored("zrx_module_1.2.3.tar.gz"));
    // The host still answers a plain query after the refusal.
    EXPECT_EQ(ask(":INST?"), "1;+OK");
}

// A real module checks the image's trailer before it burns it.
TEST(HostUpdateRealModule, SignedImageIsBurnedACorruptOneIsRefused)
{
    SdkTestHost host;
    ASSERT_TRUE(host.valid());
    ASSERT_TRUE(host.root().makeFolder(kFolder));
    ModuleServer server(host.subnet(), 1);
    ASSERT_TRUE(server.start()) << server.errorText();
    ASSERT_TRUE(host.modules(1).moduleWait(60).start()) << host.errorText();
    ScpiClient client;
    ASSERT_TRUE(host.connect(client)) << client.errorText();

    const std::vector<std::uint8_t> raw = rawFpgaImage(5000, 3);
    const std::vector<std::uint8_t> image = signFpgaImage(raw);
    EXPECT_EQ(ask(client, ":SYST:UPD:FPGA " + block(std::string(image.begin(), image.end())) + "\n"), "+OK");
    // The flash holds the raw bytes, not the signed image that was sent.
    EXPECT_TRUE(server.root().readFile(kModuleFlash) == std::string(raw.begin(), raw.end()));

    std::vector<std::uint8_t> corrupt = image;
    // One flipped bit in byte 100 is enough for the module to refuse; its flash keeps the image of
    // the first upload.
    corrupt[100] ^= 0x01;
    EXPECT_EQ(ask(client, ":SYST:UPD:FPGA " + block(std::string(corrupt.begin(), corrupt.end())) + "\n"),
              "-ERR -223, \"Too much data\"");
    EXPECT_TRUE(server.root().readFile(kModuleFlash) == std::string(raw.begin(), raw.end()));
}

}  // namespace
