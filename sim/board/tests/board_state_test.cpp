// The board state as a program reads it while others change it: every change, from this
// process, from another one or by hand, is seen by the next read, however fast the changes
// come and whatever their size, although unchanged files are not read again.
#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::BoardProfile;
using kavri::sim_board::FaultKind;
using kavri::sim_board::PinState;
using kavri::testsupport::TempRoot;

constexpr int kPin = 5;

// Runs kavri_hwsim's command in a child process, as the tool drives a running program.
bool hwsimInChild(const std::vector<std::string>& args)
{
    const pid_t child = ::fork();
    if (child == 0) {
        std::string out, err;
        ::_exit(kavri::sim_board::runHwsim(args, out, err));
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool levelIs(bool high)
{
    const std::optional<PinState> state = kavri::sim_board::loadPin(kPin);
    return state && state->level == high;
}

TEST(BoardState, EveryChangeOfAPinIsSeenByTheNextRead)
{
    TempRoot root;
    ASSERT_TRUE(kavri::sim_board::drivePin(kPin, true));
    ASSERT_TRUE(levelIs(true));
    // Changes of the same size one after the other, faster than file time stamps move.
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const bool high = round % 2 == 0;
        ASSERT_TRUE(kavri::sim_board::drivePin(kPin, !high));
        ASSERT_TRUE(levelIs(!high));
        ASSERT_TRUE(root.writeFile("var/lib/kavri-sim/gpio/5", high ? "in 1 7\n" : "in 0 7\n"));
        ASSERT_TRUE(levelIs(high));
    }
    ASSERT_TRUE(hwsimInChild({"pin", "5", "low"}));
    EXPECT_TRUE(levelIs(false));
    ASSERT_TRUE(hwsimInChild({"pin", "5", "high"}));
    EXPECT_TRUE(levelIs(true));

    // A malformed file fails the read; its folder removed, the pin is back to its default.
    ASSERT_TRUE(root.writeFile("var/lib/kavri-sim/gpio/5", "sideways\n"));
    EXPECT_FALSE(kavri::sim_board::loadPin(kPin));
    ASSERT_TRUE(kavri::testsupport::removeTree(root.file("var/lib/kavri-sim/gpio")));
    const std::optional<PinState> fresh = kavri::sim_board::loadPin(kPin);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->level);
    EXPECT_EQ(fresh->changes, 0u);
    ASSERT_TRUE(kavri::sim_board::drivePin(kPin, false));
    EXPECT_TRUE(levelIs(false));
}

TEST(BoardState, ProfileAndFaultsFollowTheirFiles)
{
    TempRoot root;
    EXPECT_EQ(kavri::sim_board::readBoardProfile(), BoardProfile::None);
    ASSERT_TRUE(hwsimInChild({"board", "bench"}));
    EXPECT_EQ(kavri::sim_board::readBoardProfile(), BoardProfile::Bench);
    ASSERT_TRUE(root.writeFile("var/lib/kavri-sim/board", "moon\n"));
    EXPECT_EQ(kavri::sim_board::readBoardProfile(), BoardProfile::Malformed);
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::None));
    EXPECT_EQ(kavri::sim_board::readBoardProfile(), BoardProfile::None);

    EXPECT_EQ(kavri::sim_board::loadFaults(), std::vector<kavri::sim_board::Fault>{});
    ASSERT_TRUE(hwsimInChild({"fault", "set", "refuse", "0b"}));
    const auto faults = kavri::sim_board::loadFaults();
    ASSERT_TRUE(faults);
    ASSERT_EQ(faults->size(), 1u);
    EXPECT_EQ(faults->front().kind, FaultKind::Refuse);
    ASSERT_TRUE(root.writeFile("var/lib/kavri-sim/faults", "refuse everything\n"));
    EXPECT_FALSE(kavri::sim_board::loadFaults());
}

// State files are replaced whole, and a start puts back to its default every file that does
// not parse, leaving well-formed ones and the board file alone.
TEST(BoardState, StateFilesAreReplacedWholeAndMalformedOnesResetAtStart)
{
    TempRoot root;
    ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    ASSERT_TRUE(kavri::sim_board::drivePin(kPin, false));
    ASSERT_TRUE(kavri::sim_board::drivePin(kPin, true));
    EXPECT_EQ(kavri::testsupport::folderNames(root.file("var/lib/kavri-sim/gpio")), std::set<std::string>{"5"})
        << "no temporary is left behind";

    const struct {
        const char* file;
        const char* content;
        bool reset;
    } cases[] = {
        {"var/lib/kavri-sim/gpio/16", "", true},
        {"var/lib/kavri-sim/gpio/3", "in maybe 0\n", true},
        {"var/lib/kavri-sim/faults", "refuse everything\n", true},
        {"var/lib/kavri-sim/i2c/0b/registers", "0d 12345\n", true},
        {"var/lib/kavri-sim/i2c/20/registers", "inputs a zz\n", true},
        {"var/lib/kavri-sim/gpio/4", "out 0 3\n", false},
        {"var/lib/kavri-sim/faults", "# none\nabsent 0b\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(root.writeFile(c.file, c.content));
        const size_t before = kavri::sim_board::readTraceEvents("state").size();
        kavri::sim_board::repairStateFiles();
        EXPECT_EQ(root.exists(c.file), !c.reset);
        const std::vector<std::string> traced = kavri::sim_board::readTraceEvents("state");
        const std::string line =
            std::string(c.file).substr(std::string("var/lib/kavri-sim/").size()) + " malformed: reset to its default";
        EXPECT_EQ(std::vector<std::string>(traced.begin() + static_cast<long>(before), traced.end()),
                  c.reset ? std::vector<std::string>{line} : std::vector<std::string>{});
    }
    const std::optional<PinState> pin = kavri::sim_board::loadPin(16);
    ASSERT_TRUE(pin);
    EXPECT_TRUE(pin->level);
    EXPECT_TRUE(kavri::sim_board::loadFaults());
    EXPECT_EQ(kavri::sim_board::readBoardProfile(), BoardProfile::Portable);
}

// A program that changes roots (as tests do) reads each root's own files.
TEST(BoardState, EachRootHasItsOwnState)
{
    TempRoot first;
    ASSERT_TRUE(kavri::sim_board::drivePin(kPin, false));
    ASSERT_TRUE(levelIs(false));
    {
        TempRoot second;
        EXPECT_TRUE(levelIs(true));
    }
    EXPECT_TRUE(levelIs(false));
}

}  // namespace
