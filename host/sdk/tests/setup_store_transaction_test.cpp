// The all-or-nothing setup store on real files: a store that commits, one that does not, and
// every state a crash can leave, as the next start completes or forgets it.
#include "instrument_sdk/SetupStoreTransaction.h"

#include "sim_env/sim_fail.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::folderNames;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using Outcome = SetupStoreTransaction::Outcome;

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
    // Begins a store and stages all three channels with their new content, as a store does.
    void stageAll(SetupStoreTransaction& store, const std::string& content = "new ") const
    {
        ASSERT_TRUE(store.begin());
        for (int ch : {1, 2, 3}) {
            const std::string path = store.stage(root.file(file(ch)));
            ASSERT_EQ(path, root.file(pending(ch)));
            ASSERT_TRUE(kavri::testsupport::writeWholeFile(path, content + std::to_string(ch)));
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
    EXPECT_EQ(store.commit(), Outcome::Stored);
    EXPECT_EQ(contents(), kNew);
    expectOnlySetupFiles();
    EXPECT_EQ(store.commit(), Outcome::NotStored) << "a store commits once";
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
    ASSERT_TRUE(empty.begin());
    EXPECT_EQ(empty.commit(), Outcome::NotStored);
    EXPECT_FALSE(root.exists(kMark));

    // A pending file that is gone by the commit would pass for one already renamed.
    SetupStoreTransaction lost(folder());
    stageAll(lost);
    ASSERT_EQ(::unlink(root.file(pending(2)).c_str()), 0);
    EXPECT_EQ(lost.commit(), Outcome::NotStored);
    EXPECT_EQ(contents(), kOld);
    expectOnlySetupFiles();
}

TEST_F(SetupStore, OnlyJsonFilesOfTheChannelFoldersAreStaged)
{
    ASSERT_TRUE(root.makeFolder(channelFolder(2) + "/preset-5.json"));
    SetupStoreTransaction store(folder());
    EXPECT_EQ(store.stage(root.file(file(1))), "") << "nothing is staged before the store begins";
    ASSERT_TRUE(store.begin());
    for (const std::string& target :
         {root.file("home/kavri/orvak/json/ch1.json"), root.file(channelFolder(1) + "/preset-2.txt"),
          root.file(std::string(kPreset) + "/5/preset-2.json"), root.file(channelFolder(1) + "/.preset-2.json"),
          root.file(channelFolder(1) + "/sub/preset-2.json"), root.file(std::string(kPreset) + "/preset-2.json"),
          root.file(channelFolder(2) + "/preset-5.json"), std::string("relative/1/preset-2.json")})
        EXPECT_EQ(store.stage(target), "") << target;
    EXPECT_EQ(store.commit(), Outcome::NotStored);
    SetupStoreTransaction noFolder("");
    EXPECT_FALSE(noFolder.begin());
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
    EXPECT_TRUE(root.logged("Setup store: cannot rename " + root.file(channelFolder(2)) + "/preset-4.json.pending"));
    EXPECT_FALSE(SetupStoreTransaction::completeStanding(folder())) << "nor before a setup command";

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

// A store whose second rename failed behind its mark leaves "new 1 | old 2 | new 3" and the mark;
// each setup command then completes that store before it touches a setup file, or is refused
// while the rename still fails. Whatever comes next, the next start finds one store whole.
TEST_F(SetupStoreDeathTest, AMarkLeftByAFailedRenameIsCompletedBeforeAnySetupCommand)
{
    enum class Next {
        StoreOfAnotherSetup,
        RetryCutByACrash,
        Recall,
        Clear
    };
    const struct {
        const char* what;
        Next next;
        bool renameStillFails;
        bool allowed;    // the command may touch setup files
        bool setupGone;  // setup 2's files are removed for good
    } cases[] = {
        {"store of setup 4", Next::StoreOfAnotherSetup, false, true, false},
        {"store of setup 4 while the rename fails", Next::StoreOfAnotherSetup, true, false, false},
        {"retry of setup 2 cut before its mark", Next::RetryCutByACrash, false, true, false},
        {"retry of setup 2 while the rename fails, cut", Next::RetryCutByACrash, true, false, false},
        {"recall of setup 2", Next::Recall, false, true, false},
        {"recall of setup 2 while the rename fails", Next::Recall, true, false, false},
        {"clear of setup 2", Next::Clear, false, true, true},
        {"clear of setup 2 while the rename fails", Next::Clear, true, false, false},
    };
    const std::string otherSetup = channelFolder(1) + "/preset-4.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int ch : {1, 2, 3}) ASSERT_TRUE(root.writeFile(file(ch), "old " + std::to_string(ch)));
        kavri::resetSimFailureCounts("setup");
        {
            ScopedEnv fail("KAVRI_SIM_FAIL", "setup:rename:2");
            SetupStoreTransaction store(folder());
            stageAll(store);
            ASSERT_EQ(store.commit(), Outcome::Standing);
        }
        ASSERT_EQ(contents(), (std::vector<std::string>{"new 1", "old 2", "new 3"}));
        ASSERT_TRUE(root.exists(kMark));

        {
            ScopedEnv fail("KAVRI_SIM_FAIL", c.renameStillFails ? "setup:rename" : "");
            switch (c.next) {
            case Next::StoreOfAnotherSetup: {
                SetupStoreTransaction store(folder());
                EXPECT_EQ(store.begin(), c.allowed);
                const std::string path = store.stage(root.file(otherSetup));
                EXPECT_EQ(path.empty(), !c.allowed);
                if (!path.empty()) {
                    ASSERT_TRUE(kavri::testsupport::writeWholeFile(path, "four"));
                    EXPECT_EQ(store.commit(), Outcome::Stored);
                }
                break;
            }
            case Next::RetryCutByACrash:
                EXPECT_EXIT(
                    {
                        SetupStoreTransaction store(folder());
                        if (store.begin())
                            for (int ch : {1, 2, 3})
                                kavri::testsupport::writeWholeFile(store.stage(root.file(file(ch))), "retry");
                        ::kill(::getpid(), SIGKILL);
                    },
                    testing::KilledBySignal(SIGKILL), "");
                break;
            case Next::Recall:
                EXPECT_EQ(SetupStoreTransaction::completeStanding(folder()), c.allowed);
                if (c.allowed) {
                    EXPECT_EQ(contents(), kNew) << "what a recall reads";
                }
                break;
            case Next::Clear:
                EXPECT_EQ(SetupStoreTransaction::completeStanding(folder()), c.allowed);
                if (c.allowed) {
                    for (int ch : {1, 2, 3}) EXPECT_EQ(::unlink(root.file(file(ch)).c_str()), 0);
                }
                break;
            }
            EXPECT_EQ(root.exists(kMark), !c.allowed) << "no command replaces or drops a mark it did not complete";
        }

        // The next start, the fault gone.
        EXPECT_TRUE(SetupStoreTransaction::completeInterrupted(folder()));
        EXPECT_FALSE(root.exists(kMark));
        if (c.setupGone) {
            for (int ch : {1, 2, 3}) EXPECT_FALSE(root.exists(file(ch))) << ch;
        } else {
            EXPECT_EQ(contents(), kNew);
        }
        const bool stored4 = c.next == Next::StoreOfAnotherSetup && c.allowed;
        EXPECT_EQ(root.exists(otherSetup), stored4);
        if (stored4) {
            EXPECT_EQ(root.readFile(otherSetup), "four");
        }
        ::unlink(root.file(otherSetup).c_str());
        for (int ch : {1, 2, 3}) EXPECT_FALSE(root.exists(pending(ch))) << ch;
    }
}

// A folder sync that fails before the mark fails the store, which leaves no trace; one that
// fails after the renames keeps the mark, so the store is completed (and synced) later.
TEST_F(SetupStore, AFailedFolderSyncFailsTheStoreBeforeTheMarkAndKeepsTheMarkAfterTheRenames)
{
    const struct {
        const char* failure;
        Outcome outcome;
        std::vector<std::string> inPlace;
    } cases[] = {
        {"replace:folder-fsync:1", Outcome::NotStored, {"old 1", "old 2", "old 3"}},  // the mark's folder
        {"setup:folder-fsync:1", Outcome::Standing, {"new 1", "new 2", "new 3"}},     // channel 1's folder
        {"setup:folder-fsync:3", Outcome::Standing, {"new 1", "new 2", "new 3"}},     // channel 3's folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        for (int ch : {1, 2, 3}) ASSERT_TRUE(root.writeFile(file(ch), "old " + std::to_string(ch)));
        kavri::resetSimFailureCounts();
        {
            ScopedEnv fail("KAVRI_SIM_FAIL", c.failure);
            SetupStoreTransaction store(folder());
            stageAll(store);
            EXPECT_EQ(store.commit(), c.outcome);
        }
        EXPECT_EQ(contents(), c.inPlace);
        EXPECT_EQ(root.exists(kMark), c.outcome == Outcome::Standing);
        EXPECT_TRUE(root.logged("Setup store: c"));  // "cannot sync" or "commit mark not written"
        if (c.outcome == Outcome::Standing) {
            {
                ScopedEnv stillFailing("KAVRI_SIM_FAIL", "setup:folder-fsync");
                EXPECT_FALSE(SetupStoreTransaction::completeStanding(folder()));
                EXPECT_TRUE(root.exists(kMark));
            }
            EXPECT_TRUE(SetupStoreTransaction::completeStanding(folder()));
            EXPECT_TRUE(root.logged("Setup store left by a failure completed: 0 file(s) renamed"));
        }
        EXPECT_EQ(contents(), c.inPlace);
        expectOnlySetupFiles();
    }
}

}  // namespace
