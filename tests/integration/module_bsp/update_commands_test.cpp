// FPGA image updates, their verification, the software archive and the restart through
// module_scpi_server: the simulated flash ($KAVRI_ROOT/var/lib/kavri/fpga/flash.bin) and the
// recorded privileged actions show what the module did.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/actions_log.h"
#include "testsupport/fpga_image.h"

#include <modutils.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr const char* kFlash = "var/lib/kavri/fpga/flash.bin";
constexpr const char* kArchive = "usr/local/kavri/upgrades/zrx_module_1.2.3.tar.gz";

std::string text(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A definite-length block of the bytes.
std::string block(const std::string& bytes)
{
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

std::string hexCrc(const Bytes& bytes, std::size_t length)
{
    const Utils* utils = Utils::getInstance();
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x",
                  utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), bytes.data(), length)));
    return hex;
}

class UpdateCommands : public BspServer {
protected:
    std::string flash() { return m_server.root().readFile(kFlash); }
    bool flashExists() { return m_server.root().exists(kFlash); }
    std::vector<std::string> actions() { return recordedCommands(m_server.root().path()); }

    // A signed image that fits the simulated module (revision 'B', FPGA 2.001.001).
    const Bytes m_raw = rawFpgaImage(5000, 7);
    const Bytes m_image = signFpgaImage(m_raw);
};

TEST_F(UpdateCommands, ImageIsCheckedBeforeAnythingReachesTheFlash)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "+OK");
    EXPECT_EQ(flash(), text(m_raw));  // without its trailer
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying success;+OK");

    Bytes flipped = m_image;
    flipped[1234] ^= 0x10;
    const std::string crcs = hexCrc(flipped, flipped.size() - 4) + "/" + hexCrc(m_image, m_image.size() - 4);
    const Bytes otherProject = signFpgaImage(m_raw, {2, 1, 2025, 6, 15, "other_top"});
    const struct {
        const char* what;
        std::string bytes;
        const char* reply;
        std::string queue;
    } refused[] = {
        {"unsigned", text(m_raw), "-ERR -294, \"Incompatible type\"", "Error: -294, FPGA image is not signed"},
        {"one byte flipped", text(flipped), "-ERR -161, \"Invalid block data\"",
         "Error: -161, image crc failure (" + crcs + ")"},
        {"another project", text(otherProject), "-ERR -161, \"Invalid block data\"",
         "Error: -161, Wrong project other_top"},
        {"33 bytes", text(m_image).substr(m_image.size() - 33), "-ERR -161, \"Invalid block data\"",
         "Error: -161, FPGA image too short"},
        {"empty block", "", "-ERR -200, \"Execution error\"", "Error: -200, Parsing failed"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(c.bytes)), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue + ";+OK");
        EXPECT_EQ(flash(), text(m_raw));
    }
    EXPECT_EQ(ask(":SYST:UPD:FPGA"), "-ERR -109, \"Missing parameter\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -109, Parsing failed;+OK");
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying success;+OK");
}

TEST_F(UpdateCommands, ImageForAnotherBoardRevisionIsRefused)
{
    module().slot('Y', "C");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "-ERR -161, \"Invalid block data\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -161, HW version mismatch C/2;+OK");
    EXPECT_FALSE(flashExists());
}

// The update is the way out of a bad FPGA, so it works then; the software update does not.
TEST_F(UpdateCommands, BadFpgaTakesAnImageButNoSoftware)
{
    module().registerValue(0x10, 0x601D00EE);  // the golden image
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "+OK");
    EXPECT_EQ(flash(), text(m_raw));
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block("archive")), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, bad FPGA version programmed;+OK");
    EXPECT_FALSE(m_server.root().exists(kArchive));
}

TEST_F(UpdateCommands, FailedLoadVerifiesAsFailedAndTheNextLoadWorks)
{
    m_server.environment("KAVRI_SIM_FAIL=fpga:load:1");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "-ERR -200, \"Execution error\"");
    EXPECT_TRUE(m_server.waitForOutput("FPGA loading failed. error"));
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying failure;-ERR -200, \"Execution error\"");
    // The programmer dropped after the failure is built anew for the next load.
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "+OK");
    EXPECT_EQ(flash(), text(m_raw));
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying success;+OK");
}

// In debug mode (the simulated module's) the flash is compared with conf/fpga_image.bin of
// the working folder when there is one.
TEST_F(UpdateCommands, DebugModeVerifiesAgainstTheImageFile)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":SYST:UPD:FPGA " + block(text(m_image))), "+OK");
    ASSERT_TRUE(m_server.root().writeFile("conf/fpga_image.bin", text(m_raw)));
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying success;+OK");
    ASSERT_TRUE(m_server.root().writeFile("conf/fpga_image.bin", text(rawFpgaImage(5000, 8))));
    EXPECT_EQ(ask(":SYST:UPD:FPGA?"), "verifying failure;-ERR -200, \"Execution error\"");
}

// The largest image the flash takes goes over SCPI with its trailer, as over the maintenance
// protocol.
TEST_F(UpdateCommands, LargestSignedImageIsLoaded)
{
    ASSERT_TRUE(start());
    const Bytes raw = rawFpgaImage(3145728, 9);
    EXPECT_EQ(ask(":SYSTem:UPDate:FPGA " + block(text(signFpgaImage(raw)))), "+OK");
    EXPECT_TRUE(flash() == text(raw));
}

// A longer one is refused at its block header; the rest of the message, newlines inside the
// block included, is skipped: nothing of it runs, and the error comes once.
TEST_F(UpdateCommands, ImageBeyondTheInputBoundIsDroppedWithoutRunningAnyOfIt)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":PHAS?"), "0;+OK");
    std::string image = text(signFpgaImage(rawFpgaImage(3145728 + 300, 3)));
    const std::string hidden = "\n:PHAS 123\n*OPC?\n";
    image.replace(1000, hidden.size(), hidden);
    EXPECT_EQ(ask(":SYST:UPD:FPGA " + block(image) + ";:PHAS 45"), "-ERR -363, \"Input buffer overrun\"");
    EXPECT_EQ(ask(":PHAS?"), "0;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -363, no info;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    EXPECT_FALSE(flashExists());
}

TEST_F(UpdateCommands, SoftwareArchiveIsStoredAndSynced)
{
    ASSERT_TRUE(start());
    std::string archive = text(rawFpgaImage(6000, 11));
    archive.replace(100, 4, "\r\n\n#");  // line ends and a "#" inside the block
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block(archive)), "+OK");
    EXPECT_EQ(m_server.root().readFile(kArchive), archive);
    const auto commands = actions();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "sync"), 1) << ::testing::PrintToString(commands);

    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block("")), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Parsing failed;+OK");
    EXPECT_EQ(m_server.root().readFile(kArchive), archive);
}

TEST_F(UpdateCommands, ArchiveFailures)
{
    // A failed save fails the command; a failed sync is only logged.
    m_server.environment("KAVRI_SIM_FAIL=sync");
    ASSERT_TRUE(start());
    const std::string inTheWay = m_server.root().file(kArchive);
    ASSERT_TRUE(m_server.root().makeFolder(std::string(kArchive) + "/x"));
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block("first")), "-ERR -200, \"Execution error\"");
    EXPECT_TRUE(m_server.waitForOutput("Failed to save file"));
    ASSERT_TRUE(removeTree(inTheWay));
    EXPECT_EQ(ask(":SYST:UPD:SOFT " + block("second")), "+OK");
    EXPECT_TRUE(m_server.waitForOutput("Failed to sync (flash to FS)"));
    EXPECT_EQ(m_server.root().readFile(kArchive), "second");
}

TEST_F(UpdateCommands, RestartIsRecorded)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:REST"), "+OK");
    EXPECT_EQ(actions(), std::vector<std::string>{"sudo reboot"});
}

TEST_F(UpdateCommands, FailedRestart)
{
    m_server.environment("KAVRI_SIM_FAIL=reboot");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:REST"), "-ERR -223, \"Too much data\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -223, Reboot execution failed;+OK");
}

}  // namespace
}  // namespace bsp_server_test
