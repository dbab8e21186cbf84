// The all-or-nothing setup store on real files: a store that commits, one that does not, and
// every state a crash can leave, as the next start completes or forgets it.
#include "instrument_sdk/SetupStoreTransaction.h"

#include "sim_env/sim_fail.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::folderNames;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

constexpr const char* kPreset = "home/kavri/orvak/preset";
constexpr const char* kMark = "home/kavri/orvak/preset/setup-store.mark";

class SetupStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        for (int ch : {1, 2, 3}) {
            ASSERT_TRUE(root.makeFolder(channelFolder(ch)));
            ASSERT_TRUE(root.writeFile(file(ch), "old " + std::to_string(ch)));
        }
    }
    static std::string channelFolder(int ch) { return std::string(kPreset) + "/" + std::to_string(ch); }
    static std::string file(int ch) { return channelFolder(ch) + "/preset-2.json"; }
    static std::string pending(int ch) { return file(ch) + ".pending"; }
    std::string folder() const { return root.file(kPreset); }

    // What each channel's file holds, in channel order.
    std::vector<std::string> contents() const
    {
        return {root.readFile(file(1)), root.readFile(file(2)), root.readFile(file(3))};
    }
    // Nothing but the setup files is left in the preset folders.
    void expectOnlySetupFiles() const
    {
        EXPECT_EQ(folderNames(folder()), (std::set<std::string>{"1", "2", "3"}));
        for (int ch : {1, 2, 3})
            EXPECT_EQ(folderNames(root.file(channelFolder(ch))), (std::set<std::string>{"preset-2.json"})) << ch;
    }
    // Stages all three channels and writes their new content, as a store does.
    void stageAll(SetupStoreTransaction& store) const
    {
        for (int ch : {1, 2, 3}) {
            const std::string path = store.stage(root.file(file(ch)));
            ASSERT_EQ(path, root.file(pending(ch)));
            ASSERT_TRUE(kavri::testsupport::writeWholeFile(path, "new " + std::to_string(ch)));
        }
    }

    TempRoot root;
    const std::vector<std::string> kOld{"old 1", "old 2", "old 3"};
    const std::vector<std::string> kNew{"new 1", "new 2", "new 3"};
};

TEST_F(SetupStore, ACommittedStoreReplacesEveryFileAndLeavesNothingBehind)
{
    SetupStoreTransaction store(folder());
    stageAll(store);
    EXPECT_EQ(contents(), kOld) << "nothing is in place before the commit";
    EXPECT_TRUE(store.commit());
    EXPECT_EQ(contents(), kNew);
    expectOnlySetupFiles();
    EXPECT_FALSE(store.commit()) << "a store commits once";
}

TEST_F(SetupStore, AStoreThatIsNotCommittedChangesNothing)
{
    {
        SetupStoreTransaction store(folder());
        stageAll(store);
    }
    EXPECT_EQ(contents(), kOld);
    expectOnlySetupFiles();
    SetupStoreTransaction empty(folder());
    EXPECT_FALSE(empty.commit());
    EXPECT_FALSE(root.exists(kMark));
}

TEST_F(SetupStore, OnlyJsonFilesOfTheChannelFoldersAreStaged)
{
    ASSERT_TRUE(root.makeFolder(channelFolder(2) + "/preset-5.json"));
    SetupStoreTransaction store(folder());
    for (const std::string& target :
         {root.file("home/kavri/orvak/json/ch1.json"), root.file(channelFolder(1) + "/preset-2.txt"),
          root.file(std::string(kPreset) + "/5/preset-2.json"), root.file(channelFolder(1) + "/.preset-2.json"),
          root.file(channelFolder(1) + "/sub/preset-2.json"), root.file(std::string(kPreset) + "/preset-2.json"),
          root.file(channelFolder(2) + "/preset-5.json"), std::string("relative/1/preset-2.json")})
        EXPECT_EQ(store.stage(target), "") << target;
    EXPECT_FALSE(store.commit());
    SetupStoreTransaction noFolder("");
    EXPECT_EQ(noFolder.stage("/1/preset-2.json"), "");
}

// Each state a crash leaves, and what the next start makes of it: one store whole, never a mix.
TEST_F(SetupStore, TheNextStartCompletesACommittedStoreAndForgetsAnyOther)
{
    const struct {
        const char* what;
        const char* mark;                  // null: none
        std::vector<int> pendingChannels;  // channels whose pending file is still there
        std::vector<int> renamedChannels;  // channels already renamed before the crash
        bool newSetup;
    } cases[] = {
        {"crash after channel 1's file", nullptr, {1}, {}, false},
        {"crash after channel 3's file", nullptr, {1, 2, 3}, {}, false},
        {"crash right after the mark", "1/preset-2.json\n2/preset-2.json\n3/preset-2.json\n", {1, 2, 3}, {}, true},
        {"crash after the first rename", "1/preset-2.json\n2/preset-2.json\n3/preset-2.json\n", {2, 3}, {1}, true},
        {"crash before the mark was removed",
         "1/preset-2.json\n2/preset-2.json\n3/preset-2.json\n",
         {},
         {1, 2, 3},
         true},
        {"a mark that is not ours", "../../../etc/passwd.json\n", {1, 2, 3}, {}, false},
        {"a mark cut short", "1/preset-2.json\n2/preset-2.js", {1, 2, 3}, {}, false},
        {"an empty mark", "", {1, 2}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int ch : {1, 2, 3}) ASSERT_TRUE(root.writeFile(file(ch), "old " + std::to_string(ch)));
        for (int ch : c.pendingChannels) ASSERT_TRUE(root.writeFile(pending(ch), "new " + std::to_string(ch)));
        for (int ch : c.renamedChannels) ASSERT_TRUE(root.writeFile(file(ch), "new " + std::to_string(ch)));
        if (c.mark) {
            ASSERT_TRUE(root.writeFile(kMark, c.mark));
        }
        // A temporary of a writer killed before its rename goes too.
        ASSERT_TRUE(root.writeFile(channelFolder(1) + "/.preset-2.json.pending.tmpAbCd1234", "half"));

        EXPECT_TRUE(SetupStoreTransaction::completeInterrupted(folder()));
        EXPECT_EQ(contents(), c.newSetup ? kNew : kOld);
        expectOnlySetupFiles();
    }
}

TEST_F(SetupStore, ARenameThatFailsAtStartKeepsTheMarkForTheNextStart)
{
    ASSERT_TRUE(root.writeFile(kMark, "1/preset-2.json\n2/preset-4.json\n"));
    ASSERT_TRUE(root.writeFile(pending(1), "new 1"));
    ASSERT_TRUE(root.makeFolder(channelFolder(2) + "/preset-4.json/in-the-way"));
    ASSERT_TRUE(root.writeFile(channelFolder(2) + "/preset-4.json.pending", "new 2"));
    EXPECT_FALSE(SetupStoreTransaction::completeInterrupted(folder()));
    EXPECT_TRUE(root.exists(kMark));
    EXPECT_TRUE(root.exists(channelFolder(2) + "/preset-4.json.pending"));
    EXPECT_TRUE(root.logged("Setup store: cannot complete"));

    // Once the way is clear, the next start finishes the store.
    ASSERT_TRUE(kavri::testsupport::removeTree(root.file(channelFolder(2) + "/preset-4.json")));
    EXPECT_TRUE(SetupStoreTransaction::completeInterrupted(folder()));
    EXPECT_EQ(root.readFile(file(1)), "new 1");
    EXPECT_EQ(root.readFile(channelFolder(2) + "/preset-4.json"), "new 2");
    EXPECT_FALSE(root.exists(kMark));
}

// The crash points end the process as kill -9 would: the files it leaves are completed by the
// next start to the new store when the crash came after the commit, else left as they were.
using SetupStoreDeathTest = SetupStore;

TEST_F(SetupStoreDeathTest, CrashPointsLeaveOneStoreWholeAfterTheNextStart)
{
    const struct {
        const char* crash;
        bool newSetup;
    } cases[] = {{"crash:setup-rename-1", true}, {"crash:setup-rename-3", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crash);
        for (int ch : {1, 2, 3}) ASSERT_TRUE(root.writeFile(file(ch), "old " + std::to_string(ch)));
        EXPECT_EXIT(
            {
                ScopedEnv fail("KAVRI_SIM_FAIL", c.crash);
                SetupStoreTransaction store(folder());
                stageAll(store);
                store.commit();
                std::exit(0);
            },
            testing::KilledBySignal(SIGKILL), "simulated crash at setup-rename-");
        EXPECT_TRUE(root.exists(kMark));
        EXPECT_TRUE(SetupStoreTransaction::completeInterrupted(folder()));
        EXPECT_EQ(contents(), c.newSetup ? kNew : kOld);
        expectOnlySetupFiles();
    }
}

}  // namespace
