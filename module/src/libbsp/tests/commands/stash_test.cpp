// The parameter stash on the frame fixture: stash order, setup files with their exact text,
// full precision of doubles and floats, damaged and foreign files, and the power-up setup.
#include "frame_harness.h"

#include "bsp/fs_utils.h"

#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <cmath>

namespace frame_test {
namespace {

using kavri::testsupport::readWholeFile;

class StashTest : public ::testing::Test {
protected:
    // contextStoreInit builds the stash and runs the power-up recall, so every test starts with
    // the defaults applied (count 10, delay 0.001, level -10, source 2).
    void SetUp() override { h.stash().contextStoreInit(h.context(), h.record()); }

    // Applied is reset first, so the counts checked afterwards come from this recall alone.
    // in_recall is raised only around contextRecall, so the commands the test runs later are not
    // treated as part of a recall.
    RecallResult recall(int n)
    {
        applied() = Applied();
        h.record()->in_recall = true;
        const RecallResult result =
            h.stash().contextRecall(h.context(), h.record()->scpi_yaml_cmdlist, h.record()->scpi_cmdlist_size, n);
        h.record()->in_recall = false;
        return result;
    }

    // Uses the same "<n>_db_stash.txt" name under conf/ that contextStore writes, so
    // contextRecall(n) finds the file.
    void writeSetup(int n, const std::string& text)
    {
        ASSERT_TRUE(h.root().writeFile("conf/" + std::to_string(n) + "_db_stash.txt", text));
    }

    // Builds one single-parameter block. For example, block(0, ":TEST:COUNt", "count", 3, "77")
    // gives "0#:TEST:COUNt#1\n{\n0#count#3#77\n}\n": position, pattern and parameter count, then
    // index, name, type code and value inside braces.
    static std::string block(int position, const char* pattern, const char* name, int type, const char* value)
    {
        return std::to_string(position) + "#" + pattern + "#1\n{\n0#" + name + "#" + std::to_string(type) + "#" +
               value + "\n}\n";
    }

    FrameHarness h;
};

TEST_F(StashTest, EntriesFollowPriorityThenDataBaseOrder)
{
    const auto& entries = h.stash().table().entries();
    // Four of the fixture's commands are stashed, in the order count, delay, level, source.
    ASSERT_EQ(entries.size(), 4u);  // the disabled command and the one without priority have none
    EXPECT_EQ(entries[0].cmd_idx, POS_COUNT);
    EXPECT_EQ(entries[1].cmd_idx, POS_DELAY);
    EXPECT_EQ(entries[2].cmd_idx, POS_LEVEL);
    EXPECT_EQ(entries[3].cmd_idx, POS_SOURCE);
    // The power-up recall ran every stashed command with its default.
    EXPECT_EQ(applied().count, 10u);
    EXPECT_EQ(applied().delay, 0.001);
    EXPECT_EQ(applied().level, -10.0f);
    EXPECT_EQ(applied().source, 2);
}

// The double keeps all 17 significant digits. The float -12.3456789 is written as -12.3456793, the
// nearest float value, printed in full. The source is written by its choice name, EXTernal.
TEST_F(StashTest, StoredSetupHasOneBlockPerStashedCommand)
{
    h.run(":TEST:COUN 42;:TEST:DEL 1.2345678901234567;:TEST:LEV -12.3456789;:TEST:SOUR EXT\n");
    ASSERT_TRUE(h.stash().contextStore(3));
    EXPECT_EQ(readWholeFile(h.confFile("3_db_stash.txt")), "0#:TEST:COUNt#1\n{\n0#count#3#42\n}\n"
                                                           "1#:TEST:DELay#1\n{\n0#delay#6#1.2345678901234567\n}\n"
                                                           "2#:TEST:LEVel#1\n{\n0#level#5#-12.3456793\n}\n"
                                                           "3#:TEST:SOURce#1\n{\n0#source#9#EXTernal\n}\n");
}

TEST_F(StashTest, RecallGivesBackDoublesAndFloatsExactly)
{
    const double delay = 1.2345678901234567;
    const float level = -12.3456789f;
    h.run(":TEST:COUN 42;:TEST:DEL 1.2345678901234567;:TEST:LEV -12.3456789;:TEST:SOUR EXT\n");
    ASSERT_TRUE(h.stash().contextStore(3));
    h.run(":TEST:COUN 1;:TEST:DEL 0;:TEST:LEV 0;:TEST:SOUR BUS\n");

    EXPECT_EQ(recall(3), RecallResult::Done);
    EXPECT_EQ(applied().calls, 4);
    EXPECT_EQ(applied().count, 42u);
    // The delay and level are compared with ==, so the recall must give back the very same double
    // and float values, not close ones.
    EXPECT_EQ(applied().delay, delay);
    EXPECT_EQ(applied().level, level);
    EXPECT_EQ(applied().source, 1);
    EXPECT_EQ(h.nextError(), "0, no errors");
    // The recalled values are the stash again.
    EXPECT_EQ(h.stash().table().entries()[1].parameters[0]->get_current_val().dval, delay);
}

// With no file for setup 9, the recall reports NotFound and applies nothing.
TEST_F(StashTest, MissingSetupRecallsNothing)
{
    EXPECT_EQ(recall(9), RecallResult::NotFound);
    EXPECT_EQ(applied().calls, 0);
}

TEST_F(StashTest, ForeignFirstHeaderReappliesTheCurrentStash)
{
    h.run(":TEST:COUN 42\n");
    // The first block names position 7 and :OTHer, which do not match stash entry 0. The recall
    // reports Mismatch and re-applies the current stash instead: four calls, count 42 from the
    // earlier command, delay still 0.001.
    writeSetup(4, block(7, ":OTHer", "x", 3, "5") + block(1, ":TEST:DELay", "delay", 6, "2"));
    EXPECT_EQ(recall(4), RecallResult::Mismatch);
    EXPECT_EQ(applied().calls, 4);
    EXPECT_EQ(applied().count, 42u);
    EXPECT_EQ(applied().delay, 0.001);
}

TEST_F(StashTest, MismatchKeepsWhatMatchedBeforeIt)
{
    // The count block matches and 77 is applied. The delay block declares 2 parameters where the
    // entry has 1, so the recall stops there as a Mismatch and the delay keeps 0.001.
    writeSetup(4, block(0, ":TEST:COUNt", "count", 3, "77") + "1#:TEST:DELay#2\n{\n0#a#6#1\n1#b#6#1\n}\n");
    EXPECT_EQ(recall(4), RecallResult::Mismatch);
    EXPECT_EQ(applied().count, 77u);
    EXPECT_EQ(applied().delay, 0.001);
}

TEST_F(StashTest, SetupWithFewerBlocksIsAMismatch)
{
    // One block of the four is enough to apply 77, but the missing blocks still make the result
    // Mismatch.
    writeSetup(4, block(0, ":TEST:COUNt", "count", 3, "77"));
    EXPECT_EQ(recall(4), RecallResult::Mismatch);
    EXPECT_EQ(applied().count, 77u);
}

TEST_F(StashTest, SetupCutInsideABlockChangesNothing)
{
    const std::string whole = block(0, ":TEST:COUNt", "count", 3, "77") + block(1, ":TEST:DELay", "delay", 6, "2");
    // Both cuts fall inside the second block: one drops its closing "}\n", the other stops two
    // bytes after its "{". The file is judged whole before anything is applied, so the complete
    // first block is not applied either, and the stash keeps 10.
    for (size_t cut : {whole.size() - 2, whole.find("{", 20) + 2}) {
        SCOPED_TRACE(cut);
        writeSetup(4, whole.substr(0, cut));
        EXPECT_EQ(recall(4), RecallResult::Damaged);
        EXPECT_EQ(applied().calls, 0);
        EXPECT_EQ(h.stash().table().entries()[0].parameters[0]->get_current_val().uval32, 10u);
    }
}

TEST_F(StashTest, UnreadableValueLinesAreSkippedAndBadValuesRefusedByTheirCommand)
{
    // The delay block's only line cannot be read and is skipped. 500 reaches the count command,
    // which refuses it with -222. Count stays at the 0 that recall() reset it to, while the later
    // blocks still apply.
    writeSetup(5, block(0, ":TEST:COUNt", "count", 3, "500") + "1#:TEST:DELay#1\n{\nrubbish\n}\n" +
                      block(2, ":TEST:LEVel", "level", 5, "-5") + block(3, ":TEST:SOURce", "source", 9, "BUS"));
    EXPECT_EQ(recall(5), RecallResult::Done);
    EXPECT_EQ(applied().count, 0u);  // 500 is outside the limits: refused by the command
    EXPECT_EQ(h.nextError(), "Error: -222, Param 0 [1 - 100]");
    EXPECT_EQ(applied().delay, 0.001);
    EXPECT_EQ(applied().level, -5.0f);
}

TEST_F(StashTest, FailedStoreIsReportedAndKeepsTheOldFile)
{
    ASSERT_TRUE(h.stash().contextStore(2));
    const std::string before = readWholeFile(h.confFile("2_db_stash.txt"));
    h.run(":TEST:COUN 55\n");
    // The simulated fsync failure makes the second store fail and leaves the earlier file for
    // setup 2 byte for byte.
    const kavri::testsupport::ScopedEnv fail("KAVRI_SIM_FAIL", "save:fsync");
    EXPECT_FALSE(h.stash().contextStore(2));
    EXPECT_EQ(readWholeFile(h.confFile("2_db_stash.txt")), before);
}

TEST_F(StashTest, PowerupFileNamesTheSetup)
{
    // No power-up file gives 0. Naming setup 12 before a file for it is stored is refused with -1.
    // After the store, powerup.inf holds the file name, and rmPowerupSetup brings the answer back
    // to 0.
    EXPECT_EQ(h.stash().getPowerupSetup(), 0);
    EXPECT_EQ(h.stash().setPowerupSetup(12), -1);
    ASSERT_TRUE(h.stash().contextStore(12));
    EXPECT_EQ(h.stash().setPowerupSetup(12), 0);
    EXPECT_EQ(readWholeFile(h.confFile("powerup.inf")), "12_db_stash.txt");
    EXPECT_EQ(h.stash().getPowerupSetup(), 12);
    h.stash().rmPowerupSetup();
    EXPECT_EQ(h.stash().getPowerupSetup(), 0);
}

TEST_F(StashTest, UnreadablePowerupFileIsReported)
{
    // Unreadable text, a negative setup number and a folder in place of the file all give -4. With
    // the folder there, writing the choice fails with -3 even though setup 3 exists.
    ASSERT_TRUE(h.root().writeFile("conf/powerup.inf", "garbage"));
    EXPECT_EQ(h.stash().getPowerupSetup(), -4);
    ASSERT_TRUE(h.root().writeFile("conf/powerup.inf", "-3_db_stash.txt"));
    EXPECT_EQ(h.stash().getPowerupSetup(), -4);
    std::remove(h.confFile("powerup.inf").c_str());
    ASSERT_TRUE(h.root().makeFolder("conf/powerup.inf"));
    EXPECT_EQ(h.stash().getPowerupSetup(), -4);
    // Nor can it be written then.
    ASSERT_TRUE(h.stash().contextStore(3));
    EXPECT_EQ(h.stash().setPowerupSetup(3), -3);
}

TEST_F(StashTest, PowerupAppliesTheNamedSetup)
{
    h.run(":TEST:COUN 42;:TEST:DEL 0.25\n");
    ASSERT_TRUE(h.stash().contextStore(3));
    ASSERT_EQ(h.stash().setPowerupSetup(3), 0);
    h.run(":TEST:COUN 1\n");
    applied() = Applied();
    // Running contextStoreInit again acts as a power-up: setup 3 replaces the count of 1 set
    // since, and in_recall is left false afterwards.
    h.stash().contextStoreInit(h.context(), h.record());
    EXPECT_EQ(applied().count, 42u);
    EXPECT_EQ(applied().delay, 0.25);
    EXPECT_FALSE(h.record()->in_recall);
}

TEST_F(StashTest, PowerupFallsBackToDefaultsForAMissingOrForeignSetup)
{
    ASSERT_TRUE(h.root().writeFile("conf/powerup.inf", "8_db_stash.txt"));
    // The first pass has no file for setup 8. The second has a valid first block followed by a
    // foreign one. Unlike a plain recall, which keeps the 77 that matched, power-up falls back to
    // the default 10 in both what is applied and what the stash holds.
    for (const std::string& file :
         {std::string(), block(0, ":TEST:COUNt", "count", 3, "77") + block(9, ":X", "x", 3, "1")}) {
        if (!file.empty()) writeSetup(8, file);
        h.run(":TEST:COUN 55\n");
        applied() = Applied();
        h.stash().contextStoreInit(h.context(), h.record());
        EXPECT_EQ(applied().count, 10u);
        EXPECT_EQ(h.stash().table().entries()[0].parameters[0]->get_current_val().uval32, 10u);
    }
    // The power-up choice itself is left alone.
    EXPECT_EQ(readWholeFile(h.confFile("powerup.inf")), "8_db_stash.txt");
}

}  // namespace
// A text with the separators of a message inside keeps its quotes in the setup file and
// comes back whole at power-up and at a recall.
TEST(StashText, QuotedTextWithSeparatorsThroughStorePowerupAndRecall)
{
    FrameHarness h("text_db.yaml");
    h.powerUp();
    // "plain" is the text parameter's default in text_db.yaml, applied by the power-up.
    EXPECT_EQ(applied().name, "plain");
    h.run(":TEST:NAME \"a;b,c d\"\n");
    ASSERT_EQ(h.nextError(), "0, no errors");
    ASSERT_EQ(applied().name, "a;b,c d");
    ASSERT_TRUE(h.stash().contextStore(3));
    // The stored value keeps its quotes, so the ";", "," and space inside cannot split it when the
    // line is read back.
    const std::string setup = "0#:TEST:NAME#1\n{\n0#name#8#\"a;b,c d\"\n}\n";
    EXPECT_EQ(readWholeFile(h.confFile("3_db_stash.txt")), setup);
    ASSERT_EQ(h.stash().setPowerupSetup(3), 0);

    h.run(":TEST:NAME other\n");
    applied() = Applied();
    h.powerUp();
    EXPECT_EQ(applied().name, "a;b,c d");

    h.run(":TEST:NAME other\n");
    ASSERT_EQ(applied().name, "other");
    h.record()->in_recall = true;
    // The recall of setup 3 restores the text whole. Storing it again as setup 4 gives exactly the
    // same file, so the value does not change across a round trip.
    EXPECT_EQ(h.stash().contextRecall(h.context(), h.record()->scpi_yaml_cmdlist, h.record()->scpi_cmdlist_size, 3),
              RecallResult::Done);
    h.record()->in_recall = false;
    EXPECT_EQ(applied().name, "a;b,c d");
    EXPECT_EQ(h.nextError(), "0, no errors");
    ASSERT_TRUE(h.stash().contextStore(4));
    EXPECT_EQ(readWholeFile(h.confFile("4_db_stash.txt")), setup);
}

}  // namespace frame_test
