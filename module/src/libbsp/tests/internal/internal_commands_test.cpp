// The power-up rules of the log level and the output restore mode: during the power-up recall
// (and *RST) both take their values from the run-time configuration, whatever the stash or a
// power-up setup holds, stash them and save nothing.
#include "frame_harness.h"

#include "posix/files.h"
#include "testsupport/temp_root.h"

#include <string>

namespace {

using bsp_test::BoardFiles;
using frame_test::FrameHarness;
using frame_test::ModuleCommands;
using kavri::testsupport::readWholeFile;

bool holds(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(InternalPowerUp, TakesTheRunTimeValuesStashesThemAndSavesNothing)
{
    FrameHarness h{ModuleCommands{BoardFiles().calibrated().runTime("PWR_ON_RCL: 1\nLOGGER_LEVEL: 1\n")}};
    const std::string runTime = readWholeFile(h.confFile("rt_config.txt"));
    // A power-up setup stored with other values.
    h.powerUp();
    ASSERT_EQ(h.run(":INT:LOG 4;:INT:OUTP:REST:MODE MANUAL;:SYST:SET:STOR 2;:SYST:POW:SET 2\n"), "");
    ASSERT_EQ(h.nextError(), "0, no errors");
    const std::string stored = readWholeFile(h.confFile("2_db_stash.txt"));
    ASSERT_TRUE(holds(stored, "#level#9#4") && holds(stored, "#mode#9#MANUAL")) << stored;
    ASSERT_TRUE(h.controller()->setPwrOnRecall(true));
    const std::string saved = readWholeFile(h.confFile("rt_config.txt"));

    h.record()->logLevel = 1;  // LOGGER_LEVEL, as the start-up reads it
    h.powerUp();
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_EQ(h.run(":INT:LOG?\n"), "1");
    EXPECT_EQ(h.run(":INT:OUTP:REST:MODE?\n"), "\"AUTO\"");
    EXPECT_EQ(readWholeFile(h.confFile("rt_config.txt")), saved);
    EXPECT_NE(saved, runTime);
    // What the power-up took is what the stash holds now.
    h.run(":SYST:SET:STOR 3\n");
    const std::string current = readWholeFile(h.confFile("3_db_stash.txt"));
    EXPECT_TRUE(holds(current, "#level#9#1") && holds(current, "#mode#9#AUTO")) << current;
    // Outside power-up a recall applies the stored values, and the mode is saved again.
    EXPECT_EQ(h.run(":SYST:SET:REC 2\n"), "");
    EXPECT_EQ(h.run(":INT:LOG?\n"), "4");
    EXPECT_EQ(h.run(":INT:OUTP:REST:MODE?\n"), "\"MANUAL\"");
    EXPECT_FALSE(holds(readWholeFile(h.confFile("rt_config.txt")), "PWR_ON_RCL"));
}

TEST(InternalRestoreMode, UnsavedModeIsRefusedButTakesEffect)
{
    FrameHarness h{ModuleCommands{}};
    h.powerUp();
    // A folder where the file is replaced: the save fails.
    ASSERT_TRUE(kavri::testsupport::removeTree(h.confFile("rt_config.txt")));
    ASSERT_TRUE(kavri::makeDirectories(h.confFile("rt_config.txt") + "/x"));
    EXPECT_EQ(h.run(":INT:OUTP:REST:MODE AUTO\n"), "");
    EXPECT_EQ(h.nextError(), "Error: -600, Failed to set mode permanently");
    EXPECT_EQ(h.run(":INT:OUTP:REST:MODE?\n"), "\"AUTO\"");
}

}  // namespace
