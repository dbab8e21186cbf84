// Two modules of one launcher side by side: what module 1 is told or given (a setting, a stored
// and power-up setup, network letters over the maintenance protocol, an FPGA image) changes
// nothing module 2 answers or keeps under its own root.
#include "cross_module.h"

#include "testsupport/fpga_image.h"
#include "testsupport/simulator.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace module_cross_test {
namespace {

using namespace kavri::testsupport;
namespace maint = kavri::maint;

// Path under each module's own folder; module 1's image lands there after the update, while module
// 2 must still have none.
const char* const kFpgaFlash = "/var/lib/kavri/fpga/flash.bin";

// What a module answers and keeps, taken at one moment.
struct ModuleView {
    // Each entry is "<query> -> <reply>" in kQueries order, so a mismatch names the query that
    // changed.
    std::vector<std::string> answers;
    std::map<char, std::string> identity;
    std::string flashInf;
    std::set<std::string> configFiles;
    bool fpgaFlash = false;
    std::set<std::string> upgrades;
};

// :SYST:ERR? must stay last: the test checks answers.back() for an empty error queue, and reading
// it last also catches errors the earlier queries raised.
const char* const kQueries[] = {
    "*IDN?",
    ":FREQ?",
    ":POW?",
    ":OUTP?",
    "*TST?",
    ":SYST:POW:SET?",
    ":SYST:COMM:USB:IPAD?",
    ":SYST:COMM:USB:MASK?",
    ":SYST:INF:FPGA?",
    ":SYST:ERR?",
};

class SideBySide : public LauncherTest {
protected:
    // Two modules under one launcher; module numbers start at 1.
    SideBySide() : LauncherTest(2) {}

    // Snapshot of one module: SCPI replies, the identity over the maintenance protocol,
    // flash.inf's text, and the names in its conf and upgrades folders.
    ModuleView view(int module)
    {
        ModuleView v;
        for (const char* query : kQueries) v.answers.push_back(std::string(query) + " -> " + sim.ask(module, query));
        MaintenanceTool tool(sim.toolAddress(), sim.address(module));
        v.identity = tool.identity();
        v.flashInf = readWholeFile(sim.configFile(module, "flash.inf"));
        v.configFiles = folderNames(sim.moduleFolder(module) + "/usr/local/kavri/conf");
        v.fpgaFlash = pathExists(sim.moduleFolder(module) + kFpgaFlash);
        v.upgrades = folderNames(sim.moduleFolder(module) + "/usr/local/kavri/upgrades");
        return v;
    }
};

TEST_F(SideBySide, WhatModuleOneIsGivenLeavesModuleTwoAsItWas)
{
    const ModuleView before = view(2);
    ASSERT_FALSE(before.identity.empty());
    // Module 2 starts with no FPGA flash file, so its absence afterwards shows module 1's update
    // stayed with module 1.
    ASSERT_FALSE(before.fpgaFlash);
    ASSERT_EQ(before.answers.back(), ":SYST:ERR? -> 0, no errors;+OK");

    ASSERT_EQ(sim.ask(1, ":FREQ 3.5e9;:POW -7.5"), "+OK");
    ASSERT_EQ(sim.ask(1, ":SYST:SET:STOR 3"), "+OK");
    ASSERT_EQ(sim.ask(1, ":SYST:POW:SET 3"), "+OK");
    MaintenanceTool tool(sim.toolAddress(), sim.address(1));
    // The 'X' slot holds the mask that :SYST:COMM:USB:MASK? reads back below.
    ASSERT_TRUE(tool.store(maint::Opcode::Network, {{'X', "255.255.0.0"}}));
    const std::vector<uint8_t> image = rawFpgaImage(6000, 11);
    const std::vector<uint8_t> signedImage = signFpgaImage(image);
    ASSERT_EQ(sim.ask(1, ":SYST:UPD:FPGA " + blockOf(std::string(signedImage.begin(), signedImage.end()))), "+OK");

    // Module 1 took all of it.
    EXPECT_EQ(sim.ask(1, ":FREQ?;:POW?"), "3500000000;-7.5;+OK");
    EXPECT_EQ(sim.ask(1, ":SYST:POW:SET?"), "3;+OK");
    EXPECT_EQ(sim.ask(1, ":SYST:COMM:USB:MASK?"), "255.255.0.0;+OK");
    // The flash holds the raw image, not the signed block that was sent.
    EXPECT_EQ(readWholeFile(sim.moduleFolder(1) + kFpgaFlash), std::string(image.begin(), image.end()));

    const ModuleView after = view(2);
    // The whole replies are compared, *TST? and the error queue included.
    EXPECT_EQ(after.answers, before.answers);
    EXPECT_EQ(after.identity, before.identity);
    EXPECT_EQ(after.flashInf, before.flashInf);
    EXPECT_EQ(after.configFiles, before.configFiles);
    EXPECT_FALSE(after.fpgaFlash);
    EXPECT_EQ(after.upgrades, before.upgrades);
}

}  // namespace
}  // namespace module_cross_test
