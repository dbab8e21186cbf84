// The module update push against scripted modules (FakeModule) on a leased 127.k, in a
// temporary root: the framing, which file a push takes, what each module receives, what is
// kept and what is deleted, the restart, and the three handlers on a front end of the test's
// own (with the privileged actions the simulated board recorded).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "instrument_sdk/ModuleUpdate.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "scpi_input/module_message.h"
#include "support/front_end_client.h"
#include "testsupport/actions_log.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using Behaviour = FakeModule::Behaviour;

// Folder, relative to the temporary root, where every push looks for its package or image; the
// tests place files here and then check which of them are still present.
constexpr const char* kFolder = "home/kavri/orvak/upgrade/kavrix";
// The restart each module receives as its second message after it has accepted a software package.
constexpr const char* kRestart = ":SYST:REST\r\n";

// Deterministic payload of `size` bytes. Because 131 is odd, any 256 consecutive indexes give
// every byte value once, zero included, so the framing is tested on binary data. Example: i = 0,
// 1, 2 gives 7, 138 and 13.
std::string bytes(size_t size)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

// The block header is '#', then the digit count of the length, then the length itself. For
// example, 10 bytes give "#210" and 1000000 bytes give "#71000000". The file follows unchanged,
// then "\r\n".
TEST(UpdateMessage, FramesTheWholeFileAsOneBlock)
{
    const struct {
        size_t size;
        const char* header;
    } cases[] = {
        {1, ":SYST:UPD:SOFT #11"},
        {10, ":SYST:UPD:SOFT #210"},
        {999, ":SYST:UPD:SOFT #3999"},
        {1000000, ":SYST:UPD:SOFT #71000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string data = bytes(c.size);
        // The test uses == inside EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print
        // the megabyte payload.
        EXPECT_TRUE(kavri::update::updateMessage(RSBPI_SYST_UPD_SOFT, data) == c.header + data + "\r\n");
    }
    EXPECT_EQ(kavri::update::updateMessage(RSBPI_SYST_UPD_FPGA, "0123456789"), ":SYST:UPD:FPGA #2100123456789\r\n");
    // 31 = 14 for ":SYST:UPD:SOFT" + 3 for " #2" + 2 for "10" + 10 bytes of data + 2 for "\r\n".
    EXPECT_EQ(kavri::update::updateMessage(RSBPI_SYST_UPD_SOFT, "0123456789").size(), 31u);
}

// The cases expect a regular file whose name contains the key, matched case-sensitively. The first
// such name in order wins, and folders and links are skipped. A preferred name wins first, but
// only when it is a regular file.
TEST(UpdateFile, OnlyARegularFileHoldingTheKeyInNameOrder)
{
    TempRoot root;
    ASSERT_TRUE(root.valid());
    const std::string folder = root.file("upd");
    const struct {
        const char* name;
        std::vector<std::string> files;  // "d:" a folder, "l:<name>" a link to the file "target"
        const char* preferred;
        const char* found;
    } cases[] = {
        {"none", {"readme.txt"}, nullptr, ""},
        {"first in name order", {"zrx_module_2.tgz", "zrx_module_1.tgz", "b_zrx_module"}, nullptr, "b_zrx_module"},
        {"key is case-sensitive", {"ZRX_MODULE_1.tgz", "x_zrx_module_9"}, nullptr, "x_zrx_module_9"},
        {"folder and link skipped", {"d:a_zrx_module", "l:b_zrx_module", "c_zrx_module"}, nullptr, "c_zrx_module"},
        {"only a folder and a link", {"d:a_zrx_module", "l:b_zrx_module"}, nullptr, ""},
        {"preferred name first",
         {"a_fpga_image.bin", "fpga_image.bin", "fpga_image.old"},
         "fpga_image.bin",
         "fpga_image.bin"},
        {"preferred name a folder", {"d:fpga_image.bin", "fpga_image.old"}, "fpga_image.bin", "fpga_image.old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, "upd-<name>", so files from earlier cases cannot be
        // found.
        ASSERT_TRUE(root.makeFolder(std::string("upd-") + c.name));
        const std::string dir = root.file(std::string("upd-") + c.name);
        // Links point at "target", a regular file. A link to a regular file is therefore still
        // skipped. The "none" case expects nothing even though "target" exists, so that name never
        // matches.
        ASSERT_TRUE(root.writeFile(std::string("upd-") + c.name + "/target", "zrx_module"));
        for (const std::string& f : c.files) {
            // rfind with position 0 only tests whether the entry starts with the "d:" or "l:"
            // marker.
            if (f.rfind("d:", 0) == 0) {
                ASSERT_TRUE(root.makeFolder(std::string("upd-") + c.name + "/" + f.substr(2)));
            } else if (f.rfind("l:", 0) == 0) {
                ASSERT_EQ(::symlink((dir + "/target").c_str(), (dir + "/" + f.substr(2)).c_str()), 0);
            } else {
                ASSERT_TRUE(root.writeFile(std::string("upd-") + c.name + "/" + f, "x"));
            }
        }
        // Only the cases with a preferred name search with the FPGA key; the rest use the software
        // key.
        const std::string key = c.preferred != nullptr ? KAVRIXFPGAFILEKEYWORD : KAVRIXFILEKEYWORD;
        const std::string found = kavri::update::findUpdateFile(dir, key, c.preferred);
        // An empty `found` means no file is expected, and the search must then return an empty
        // path.
        EXPECT_EQ(found, *c.found ? dir + "/" + c.found : "");
    }
    // The folder "upd" is never created, and a missing folder finds nothing.
    EXPECT_EQ(kavri::update::findUpdateFile(folder, KAVRIXFILEKEYWORD), "");
}

// Each test gets a fresh temporary root, a leased subnet exported as KAVRI_MODULE_SUBNET, the
// update folder, and a new Scpi_Kavrix. The environment variable is set before the Scpi_Kavrix is
// built.
class UpdatePush : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        // SubnetLease::acquire can return null; the test stops here in that case instead of
        // dereferencing it.
        ASSERT_NE(subnet, nullptr);
        subnetVariable.emplace("KAVRI_MODULE_SUBNET", subnet->prefix());
        ASSERT_TRUE(root.makeFolder(kFolder));
        kavrix = std::make_unique<Scpi_Kavrix>();
    }

    // Creates fake modules 1..n on demand, numbered from 1, and returns module n, so n must be at
    // least 1. Creating a module does not start it.
    FakeModule& module(int n)
    {
        while (modules.size() < static_cast<size_t>(n))
            modules.push_back(std::make_unique<FakeModule>(*subnet, static_cast<int>(modules.size()) + 1));
        return *modules[n - 1];
    }
    // `count` modules answering as scripted, installed.
    void install(int count)
    {
        for (int n = 1; n <= count; ++n) ASSERT_TRUE(module(n).start()) << n;
        kavrix->setNumberofChannels(count);
    }
    std::string place(const std::string& name, const std::string& content)
    {
        return root.create(std::string(kFolder) + "/" + name, content);
    }
    bool kept(const std::string& name) { return root.exists(std::string(kFolder) + "/" + name); }

    // Members are built in declaration order, so both waits are set before the lease is taken and
    // before SetUp runs.
    ScopedEnv connectWait{"KAVRI_TEST_MODULE_CONNECT_MS", "500"};
    ScopedEnv receiveWait{"KAVRI_TEST_MODULE_RECEIVE_MS", "3000"};
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    std::optional<ScopedEnv> subnetVariable;
    std::vector<std::unique_ptr<FakeModule>> modules;
    std::unique_ptr<Scpi_Kavrix> kavrix;
};

TEST_F(UpdatePush, RefusedByOneModuleReachesBothDeletesThePackageAndRestartsNothing)
{
    // Only module 1 refuses. Module 2 answers as scripted, which shows a refusal does not stop the
    // push reaching the rest.
    module(1).answer(RSBPI_SYST_UPD_SOFT, "-ERR -200, \"Execution error\"\r\n");
    install(2);
    const std::string package = bytes(10);
    place("zrx_module_1.0.0.tar.gz", package);
    EXPECT_FALSE(kavrix->sendSWUpdateToKavriX());
    const std::string message = ":SYST:UPD:SOFT #210" + package + "\r\n";
    // Both modules get the same framed package, "#210" for 10 bytes, and neither gets the restart.
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(module(n).received(), std::vector<std::string>{message}) << n;
    EXPECT_FALSE(kept("zrx_module_1.0.0.tar.gz"));
    // The log counts modules from 0, so module(1) appears as "module 0".
    EXPECT_TRUE(root.loggedLine("KavriX module 0 software update failed"));
    EXPECT_FALSE(root.loggedLine("KavriX module 1 software update failed"));
    EXPECT_TRUE(root.loggedLine("Software update command failed. Skip KavriX restart."));
}

// "a_zrx_module_1.0.0.tar.gz" sorts before "zrx_module_2.0.0.tar.gz", so pkg-a goes, framed as
// "#15" for its 5 bytes.
TEST_F(UpdatePush, AcceptedPackageThenRestartOfEveryModule)
{
    install(2);
    place("zrx_module_2.0.0.tar.gz", "pkg-b");
    place("a_zrx_module_1.0.0.tar.gz", "pkg-a");
    EXPECT_TRUE(kavrix->sendSWUpdateToKavriX());
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(module(n).received(), (std::vector<std::string>{":SYST:UPD:SOFT #15pkg-a\r\n", kRestart})) << n;
    // The first in name order went; the other waits for the next push.
    EXPECT_FALSE(kept("a_zrx_module_1.0.0.tar.gz"));
    EXPECT_EQ(root.readFile(std::string(kFolder) + "/zrx_module_2.0.0.tar.gz"), "pkg-b");
}

// The module is running, but the channel count is never set. No connection is made, yet the push
// reports success and still deletes the package.
TEST_F(UpdatePush, WithoutModulesNothingIsSentAndThePackageGoes)
{
    ASSERT_TRUE(module(1).start());
    place("zrx_module_1.0.0.tar.gz", "pkg");
    EXPECT_TRUE(kavrix->sendSoftwareUpdate());
    EXPECT_EQ(module(1).connections(), 0u);
    EXPECT_FALSE(kept("zrx_module_1.0.0.tar.gz"));
}

// Module 1 is a local FakeModule rebuilt for each case and destroyed at the end of that pass.
// Module 2 stays up across all cases. It must receive both the package and the image every time,
// hence before + 2.
TEST_F(UpdatePush, ModuleThatCannotBeHeardFailsThePushTheOtherStillGetsIt)
{
    const struct {
        const char* name;
        std::function<bool(FakeModule&)> prepare;
    } cases[] = {
        {"refuses the connection", [](FakeModule&) { return true; }},
        {"stays silent", [](FakeModule& m) { return m.behaviour(Behaviour::Silent).start(); }},
        {"closes without a word", [](FakeModule& m) { return m.behaviour(Behaviour::CloseWithoutAnswer).start(); }},
    };
    ASSERT_TRUE(module(2).start());
    kavrix->setNumberofChannels(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the "refuses the connection" case this module is never started, so nothing listens at
        // its address.
        FakeModule first(*subnet, 1);
        ASSERT_TRUE(c.prepare(first));
        const size_t before = module(2).received().size();
        // Each pass places the package again, because every failed software push has deleted it.
        // The FPGA image is kept each time.
        place("zrx_module_1.0.0.tar.gz", "pkg");
        place("fpga_image.bin", "img");
        EXPECT_FALSE(kavrix->sendSoftwareUpdate());
        EXPECT_FALSE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
        EXPECT_EQ(module(2).received().size(), before + 2);
        EXPECT_FALSE(kept("zrx_module_1.0.0.tar.gz"));
        EXPECT_TRUE(kept("fpga_image.bin"));
    }
}

// Each case leaves an entry named after the key that cannot be sent whole. The test expects
// nothing sent, the named file kept, and a matching syslog text.
TEST_F(UpdatePush, PackageOrImageThatCannotBeReadWholeIsNeverSent)
{
    install(1);
    const std::string folder = root.file(kFolder);
    const struct {
        const char* name;
        std::function<void()> prepare;
        const char* kept;
        const char* logged;
    } cases[] = {
        {"empty package", [&] { place("zrx_module_1.tar.gz", ""); }, "zrx_module_1.tar.gz",
         "Invalid update file size: "},
        {"folder holding the key", [&] { root.makeFolder(std::string(kFolder) + "/zrx_module_1.tar.gz"); },
         "zrx_module_1.tar.gz", "No KavriX update file found in "},
        {"link holding the key",
         [&] { ::symlink(place("elsewhere", "pkg").c_str(), (folder + "/zrx_module_1.tar.gz").c_str()); }, "elsewhere",
         "No KavriX update file found in "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After each case the test removes the entry with both unlink and rmdir. Only the call
        // that matches the kind of entry succeeds.
        c.prepare();
        EXPECT_FALSE(kavrix->sendSWUpdateToKavriX());
        EXPECT_TRUE(kept(c.kept));
        EXPECT_NE(root.syslogText().find(c.logged), std::string::npos);
        ::unlink((folder + "/zrx_module_1.tar.gz").c_str());
        ::rmdir((folder + "/zrx_module_1.tar.gz").c_str());
    }
    // An empty image is refused as well; a missing folder finds nothing.
    place("fpga_image.bin", "");
    // An empty image fails before any connection is made.
    EXPECT_FALSE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
    EXPECT_TRUE(root.loggedLine("sendFPGAUpdateSCPICommandtoKavriX file not read "));
    EXPECT_EQ(module(1).connections(), 0u);
    // A path that does not exist fails at the open step, which logs a different line from an empty
    // file.
    EXPECT_FALSE(kavrix->sendFpgaImage(folder + "/missing.bin"));
    EXPECT_TRUE(root.loggedLine("sendFPGAUpdateSCPICommandtoKavriX file not open "));
    ::unlink((folder + "/fpga_image.bin").c_str());
    ::unlink((folder + "/elsewhere").c_str());
    // rmdir only succeeds on an empty folder, so the two unlinks above must run first. After that,
    // both pushes find nothing and connect to no module.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_FALSE(kavrix->sendSoftwareUpdate());
    EXPECT_FALSE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
    EXPECT_EQ(module(1).connections(), 0u);
}

// A module drops a message longer than its input bound (after taking every byte of it), so
// the push refuses one before anything is sent; the largest that fits goes.
TEST_F(UpdatePush, UpdateLongerThanAModuleTakesIsNeverSent)
{
    install(1);
    // Size of the framing around an FPGA image: the command, " #7", a 7-digit length and "\r\n".
    // Seven digits holds for any size from 1000000 up, and the ASSERT below puts largest in that
    // range.
    const size_t command = std::string(RSBPI_SYST_UPD_FPGA).size() + 2 + 1 + 7 + 2;  // " #7", the length, "\r\n"
    const size_t largest = kavri::scpi_input::kModuleMessageMaxBytes - command;
    ASSERT_GE(largest, size_t{3145728 + 34}) << "the largest signed FPGA image fits";
    // One byte over the largest size must be refused before any connection is made. The log must
    // give both the size and the module bound.
    place("fpga_image.bin", bytes(largest + 1));
    EXPECT_FALSE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
    EXPECT_TRUE(root.loggedLine("Update of " + std::to_string(largest + 1) + " bytes is larger than a module takes (" +
                                std::to_string(kavri::scpi_input::kModuleMessageMaxBytes) +
                                " bytes with its command)"));
    // An oversized software package is refused the same way. Because it was never sent, it is not
    // deleted.
    place("zrx_module_1.0.0.tar.gz", bytes(largest + 1));
    EXPECT_FALSE(kavrix->sendSWUpdateToKavriX());
    EXPECT_EQ(module(1).connections(), 0u);
    EXPECT_TRUE(kept("zrx_module_1.0.0.tar.gz")) << "a package never sent stays for the next push";

    // An image of exactly the largest size goes out, and the framed message fills the module's
    // bound to the byte.
    place("fpga_image.bin", bytes(largest));
    EXPECT_TRUE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
    ASSERT_EQ(module(1).received().size(), 1u);
    EXPECT_EQ(module(1).received()[0].size(), kavri::scpi_input::kModuleMessageMaxBytes);
}

// Only the fixed name "fpga_image.bin" is sent, even though "a_fpga_image.bin" sorts first. Both
// files stay after an accepted push.
TEST_F(UpdatePush, FpgaImageOfTheFixedNameGoesToEveryModuleAndStays)
{
    install(2);
    const std::string image = bytes(999);
    place("a_fpga_image.bin", "other");
    place("fpga_image.bin", image);
    EXPECT_TRUE(kavrix->sendFPGAUpdateSCPICommandtoKavriX());
    for (int n = 1; n <= 2; ++n)
        EXPECT_TRUE(module(n).received() == std::vector<std::string>{":SYST:UPD:FPGA #3999" + image + "\r\n"}) << n;
    EXPECT_TRUE(kept("fpga_image.bin"));
    EXPECT_TRUE(kept("a_fpga_image.bin"));
}

// ---- The handlers, on a front end of the test's own ----

class UpdateHandlers : public UpdatePush {
protected:
    // The base SetUp must run first so kavrix exists. Its pointer is then put into the front end's
    // record, so the handlers reach the modules through it.
    void SetUp() override
    {
        UpdatePush::SetUp();
        ASSERT_TRUE(client.open(frontEnd));
        frontEnd.record().ptrParser = kavrix.get();
    }
    // Lists the privileged commands the simulated board wrote under the root.
    std::vector<std::string> actions() { return recordedCommands(root.path()); }
    // "<code> <queue text>" of the error the message left queued, or its reply when none.
    std::string refusal(const std::string& message)
    {
        const std::string reply = client.ask(message);
        scpi_error_t error;
        std::string last = reply;
        while (SCPI_ErrorPop(&frontEnd.context(), &error)) {
            last = std::to_string(error.error_code) + " " +
                   (error.device_dependent_info != nullptr ? error.device_dependent_info : "");
            std::free(error.device_dependent_info);
        }
        return last;
    }

    // The front end is built from the scpi_commands table and four identity strings, so the
    // handlers run as on the device.
    OrvakElec::Kavri::ScpiFrontEnd frontEnd{scpi_commands, {"Maker", "Model", "Serial", "1.0"}};
    sdk_test::FrontEndClient client;
};

TEST_F(UpdateHandlers, GuiUpdateRebootsOnlyAfterAnAcceptedPush)
{
    install(2);
    // With no package staged, the GUI update fails with -223. It connects to no module and records
    // no reboot.
    EXPECT_EQ(refusal(":INT:GUI:UPD:SOFT\n"), "-223 Failed to update software");
    EXPECT_TRUE(actions().empty());
    for (int n = 1; n <= 2; ++n) EXPECT_EQ(module(n).connections(), 0u);

    place("zrx_module_1.0.0.tar.gz", "pkg");
    EXPECT_EQ(client.ask(":GUI:UPDate:SOFTware\n"), "+OK");
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(module(n).received(), (std::vector<std::string>{":SYST:UPD:SOFT #13pkg\r\n", kRestart})) << n;
    // After an accepted push the board records a sync and then the reboot, in that order.
    EXPECT_EQ(actions(), (std::vector<std::string>{"sync", "sudo reboot"}));
}

TEST_F(UpdateHandlers, UploadStoresThePushesExactlyThatFile)
{
    install(2);
    // A package staged by another route stays where it is.
    place("a_zrx_module_9.tar.gz", "staged");
    EXPECT_EQ(client.ask(":SYST:UPD:SOFT #15hello\n"), "+OK");
    EXPECT_EQ(client.ask(":SYSTem:UPDate:FPGA #16image!\n"), "+OK");
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(module(n).received(),
                  (std::vector<std::string>{":SYST:UPD:SOFT #15hello\r\n", ":SYST:UPD:FPGA #16image!\r\n"}))
            << n;
    // The stored software package is deleted after its push, while the stored FPGA image stays
    // with its content.
    EXPECT_FALSE(kept(SW_UPD_PKG));
    EXPECT_EQ(root.readFile(std::string(kFolder) + "/" + FPGA_UPD_PKG), "image!");
    EXPECT_EQ(root.readFile(std::string(kFolder) + "/a_zrx_module_9.tar.gz"), "staged");

    // Module 2 now refuses images. The handler then queues -223, and no reboot or other action is
    // recorded.
    module(2).answer(RSBPI_SYST_UPD_FPGA, "-ERR -200, \"CRC mismatch\"\r\n");
    EXPECT_EQ(refusal(":SYST:UPD:FPGA #15bad!!\n"), "-223 Failed to update fpga");
    EXPECT_TRUE(actions().empty());
}

TEST_F(UpdateHandlers, UploadWithoutUsableBlockStoresAndSendsNothing)
{
    install(1);
    const struct {
        const char* message;
        const char* reply;
    } cases[] = {
        {":SYST:UPD:SOFT\n", "-109 Parsing failed"},
        {":SYST:UPD:SOFT #10\n", "-200 Parsing failed"},
        {":SYST:UPD:FPGA #10\n", "-200 Parsing failed"},
        {":SYST:UPD:FPGA 12\n", "-104 Parsing failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(refusal(c.message), c.reply);
    }
    EXPECT_FALSE(kept(SW_UPD_PKG));
    EXPECT_FALSE(kept(FPGA_UPD_PKG));

    // A folder where the file should go: nothing stored, nothing sent.
    ASSERT_TRUE(root.makeFolder(std::string(kFolder) + "/" + SW_UPD_PKG));
    EXPECT_EQ(client.ask(":SYST:UPD:SOFT #13pkg\n"), "-ERR -200, \"Execution error\"");
    EXPECT_TRUE(root.loggedLine("Failed to save file"));
    EXPECT_EQ(module(1).connections(), 0u);

    // Without the module link the block is stored and nothing is sent.
    frontEnd.record().ptrParser = nullptr;
    EXPECT_EQ(client.ask(":SYST:UPD:FPGA #13img\n"), "+OK");
    EXPECT_EQ(root.readFile(std::string(kFolder) + "/" + FPGA_UPD_PKG), "img");
    EXPECT_EQ(client.ask(":INT:GUI:UPD:SOFT\n"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(module(1).connections(), 0u);
    EXPECT_TRUE(actions().empty());
}

}  // namespace
