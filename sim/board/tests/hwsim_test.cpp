// kavri_hwsim's commands on a board state: what they show and change, and the clear refusal
// (exit 1, a message) of bad input and of malformed state files.
#include "sim_board/hwsim.h"

#include "sim_board/board_state.h"
#include "sim_board/spi_lines.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::runHwsim;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

// Holds the exit status and the text the tool wrote to its two output streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool in this process, unlike the forked runs elsewhere. Every call reads its state
// afresh from the files under the TempRoot.
ToolRun hwsim(const std::vector<std::string>& args)
{
    ToolRun run{0, {}, {}};
    run.status = runHwsim(args, run.out, run.err);
    return run;
}

TEST(Hwsim, ShowsAndChangesTheBoard)
{
    TempRoot root;
    EXPECT_EQ(hwsim({"board"}).out, "none\n");
    ASSERT_EQ(hwsim({"board", "second-line"}).status, 0);
    EXPECT_EQ(root.readFile("var/lib/kavri-sim/board"), "second-line\n");
    EXPECT_EQ(hwsim({"board"}).out, "second-line\n");

    ASSERT_EQ(hwsim({"pin", "22", "low"}).status, 0);
    ASSERT_EQ(hwsim({"pin", "3", "1"}).status, 0);
    // Pins are listed in numeric order (3 before 22), even though they were set in the other
    // order. The "1" given for pin 3 was taken as a high level.
    EXPECT_EQ(hwsim({"pins"}).out, "3 in 1\n22 in 0\n");
    EXPECT_EQ(hwsim({"pin", "22"}).out, "22 in 0\n");
    // The trace keeps the order of the changes: 22 went low first, then 3 went high.
    EXPECT_EQ(hwsim({"trace"}).out, "pin 22L\npin 3H\n");

    ASSERT_EQ(hwsim({"reg", "0b", "0a", "-500"}).status, 0);
    // A negative value is stored as 16 bits: 65536 − 500 = 65036 = 0xfe0c.
    EXPECT_EQ(hwsim({"reg", "0b", "0a"}).out, "fe0c\n");
    // Both the chip address and the value may carry a 0x prefix, and both read back the same
    // without it.
    ASSERT_EQ(hwsim({"reg", "0x09", "3f", "0x7f00"}).status, 0);
    EXPECT_EQ(hwsim({"reg", "09", "3f"}).out, "7f00\n");
    ASSERT_EQ(hwsim({"reg", "21", "05", "0x40"}).status, 0);
    ASSERT_EQ(hwsim({"input", "21", "b", "40"}).status, 0);
    EXPECT_EQ(hwsim({"reg", "21", "0f"}).out, "40\n") << "the input interrupted";
    EXPECT_EQ(hwsim({"pin", "2"}).out, "2 in 0\n") << "expander 21's INTB is wired to pin 2";

    ASSERT_EQ(hwsim({"fault", "set", "refuse", "0b", "0d", "read"}).status, 0);
    ASSERT_EQ(hwsim({"fault", "set", "absent", "20"}).status, 0);
    // Setting the same fault twice still lists it once.
    ASSERT_EQ(hwsim({"fault", "set", "absent", "20"}).status, 0);
    EXPECT_EQ(hwsim({"fault", "list"}).out, "refuse 0b 0d read\nabsent 20\n");
    ASSERT_EQ(hwsim({"fault", "clear", "refuse", "0b", "0d", "read"}).status, 0);
    EXPECT_EQ(hwsim({"fault", "list"}).out, "absent 20\n");
    // "clear" with no fault named removes every fault.
    ASSERT_EQ(hwsim({"fault", "clear"}).status, 0);
    EXPECT_EQ(hwsim({"fault", "list"}).out, "");

    EXPECT_EQ(hwsim({"fan"}).out, "last code none\n");
    // A three-byte frame sent on the fan's SPI path shows up in "fan" with its bytes, and its last
    // byte becomes the last code.
    const uint8_t frame[3] = {0x00, 0x00, 0x19};
    ASSERT_TRUE(kavri::sim_board::fanSpeedTransfer(frame, nullptr, sizeof frame));
    EXPECT_EQ(hwsim({"fan"}).out, "00 00 19\nlast code 19\n");
}

TEST(Hwsim, RefusesBadInputWithAClearMessage)
{
    TempRoot root;
    ASSERT_EQ(hwsim({"board", "bench"}).status, 0);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Every case must exit with status 1, name the problem on stderr and print nothing on stdout.
    const Case cases[] = {
        {{}, "usage"},
        {{"frobnicate"}, "usage"},
        {{"board", "moon"}, "unknown board profile"},
        {{"pin", "32"}, "unknown pin"},
        {{"pin", "-1", "low"}, "unknown pin"},
        {{"pin", "0x10"}, "unknown pin"},
        {{"pin", "5", "up"}, "unknown level"},
        {{"reg", "80", "00"}, "unknown address"},
        {{"reg", "50", "00"}, "no chip at address 50 on the bench board"},
        {{"reg", "0b", "0d"}, "no chip at address 0b"},
        {{"reg", "20", "16"}, "outside the expander's map"},
        {{"reg", "20", "00", "256"}, "does not fit"},
        {{"reg", "34", "01"}, "keypad chip is driven through"},
        {{"input", "20", "c", "01"}, "unknown port"},
        {{"input", "20", "a", "100"}, "no byte"},
        {{"fault", "set", "refuse"}, "unknown fault"},
        {{"fault", "set", "refuse", "0b", "0d", "sometimes"}, "unknown fault"},
        {{"fault", "drop"}, "usage"},
    };
    for (const Case& c : cases) {
        const ToolRun run = hwsim(c.args);
        // Labels a failure by at most the first two arguments, or "(none)" for an empty call.
        const std::string shown = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << ": " << run.err;
        EXPECT_EQ(run.out, "") << shown;
    }
    // On the portable board, 0b is present, so range errors now come from its register map instead
    // of "no chip".
    ASSERT_EQ(hwsim({"board", "portable"}).status, 0);
    EXPECT_NE(hwsim({"reg", "0b", "0e"}).err.find("outside the chip's map"), std::string::npos);
    // 70000 cannot be held in the four hex digits that register values show, such as fe0c above.
    EXPECT_NE(hwsim({"reg", "0b", "0d", "70000"}).err.find("does not fit"), std::string::npos);
    EXPECT_NE(hwsim({"reg", "0b", "0d", "-1"}).err.find("does not fit"), std::string::npos) << "0d is unsigned";
}

// Each case rewrites a valid board first, because one case deliberately leaves the board file
// malformed.
TEST(Hwsim, AMalformedStateFileIsAnErrorNeverACrash)
{
    TempRoot root;
    struct Case {
        const char* file;
        const char* content;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"var/lib/kavri-sim/board", "moon base\n", {"board"}},
        {"var/lib/kavri-sim/board", "moon\n", {"reg", "20", "00"}},
        {"var/lib/kavri-sim/gpio/3", "in maybe 0\n", {"pins"}},
        {"var/lib/kavri-sim/gpio/3", "\n", {"pin", "3", "low"}},
        {"var/lib/kavri-sim/faults", "refuse everything\n", {"fault", "list"}},
        {"var/lib/kavri-sim/i2c/0b/registers", "0d 12345\n", {"reg", "0b", "0d"}},
        {"var/lib/kavri-sim/i2c/20/registers", "inputs a zz\n", {"input", "20", "a", "01"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(root.writeFile("var/lib/kavri-sim/board", "portable\n"));
        ASSERT_TRUE(root.writeFile(c.file, c.content));
        const ToolRun run = hwsim(c.args);
        EXPECT_EQ(run.status, 1) << c.file;
        EXPECT_NE(run.err.find("malformed"), std::string::npos) << c.file << ": " << run.err;
        // The file is emptied and then removed, so the next case starts without it.
        ASSERT_TRUE(root.writeFile(c.file, ""));
        std::remove(root.file(c.file).c_str());
    }
    // With KAVRI_ROOT unset, the tool refuses and names the variable in its message.
    ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    EXPECT_NE(hwsim({"pins"}).err.find("KAVRI_ROOT"), std::string::npos);
}

}  // namespace
