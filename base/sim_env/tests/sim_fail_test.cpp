#include "sim_env/sim_fail.h"

#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::ScopedEnv;

struct Query {
    const char* area;
    const char* detail;
    bool fail;
    int code;
};

struct Case {
    const char* setting;         // null: unset
    std::vector<Query> queries;  // in order; call counts start at zero for each case
};

TEST(SimFail, OneGrammarForEveryArea)
{
    const Case cases[] = {
        {nullptr, {{"reboot", "", false, 0}}},
        {"", {{"reboot", "", false, 0}}},
        // An area alone, or with "*", fails every checkpoint of the area.
        {"systemctl", {{"systemctl", "start", true, 0}, {"systemctl", "", true, 0}, {"sync", "", false, 0}}},
        {"save:*", {{"save", "fsync", true, 0}, {"save", "write", true, 0}}},
        // A detail fails only its checkpoint.
        {"systemctl:start",
         {{"systemctl", "start", true, 0}, {"systemctl", "stop", false, 0}, {"systemctl", "", false, 0}}},
        {"script:mx_get_net_config.sh",
         {{"script", "mx_get_net_config.sh", true, 0}, {"script", "mx_set_hostname.sh", false, 0}}},
        // The n-th call of a checkpoint, counted apart from other checkpoints.
        {"fpga:load:2:-7",
         {{"fpga", "load", false, 0},
          {"fpga", "verify", false, 0},
          {"fpga", "load", true, -7},
          {"fpga", "load", false, 0}}},
        {"fpga:verify:*:5", {{"fpga", "verify", true, 5}, {"fpga", "verify", true, 5}, {"fpga", "load", false, 0}}},
        {"save:*:2:0x1c", {{"save", "write", false, 0}, {"save", "write", true, 28}, {"save", "fsync", false, 0}}},
        // Blanks around entries; the first matching entry wins.
        {" reboot , sync:*:*:9 ,fpga:load:*:3,fpga:load:*:4",
         {{"reboot", "", true, 0}, {"sync", "", true, 9}, {"fpga", "load", true, 3}}},
        // Entries that do not parse are ignored, the others still count.
        {"fpga:load:x:1,fpga:load:1:0,fpga:load:1:abc,fpga:load:1:99999999999,a:b:c:d:e,,clock",
         {{"fpga", "load", false, 0}, {"a", "b", false, 0}, {"clock", "", true, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        ScopedEnv fail("KAVRI_SIM_FAIL", c.setting);
        kavri::resetSimFailureCounts();
        for (const Query& q : c.queries) {
            const kavri::SimFailure answer = kavri::simFailure(q.area, q.detail);
            EXPECT_EQ(answer.fail, q.fail) << q.area << ":" << q.detail;
            EXPECT_EQ(answer.code, q.code) << q.area << ":" << q.detail;
        }
    }
}

TEST(SimFail, CountsRestartPerAreaAndTheCheckpointChoosesItsOwnFailure)
{
    ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:load:1,save:fsync:1");
    kavri::resetSimFailureCounts();
    EXPECT_TRUE(kavri::simFailure("fpga", "load"));
    EXPECT_TRUE(kavri::simFailure("save", "fsync"));
    EXPECT_FALSE(kavri::simFailure("fpga", "load"));
    kavri::resetSimFailureCounts("fpga");
    EXPECT_TRUE(kavri::simFailure("fpga", "load")) << "counting anew";
    EXPECT_FALSE(kavri::simFailure("save", "fsync")) << "other areas keep their count";
    EXPECT_EQ(kavri::SimFailure{}.codeOr(5), 5);
    EXPECT_EQ((kavri::SimFailure{true, -7}).codeOr(5), -7);
}

// Hot checkpoints ask once whether their area is named at all.
TEST(SimFail, WhetherAnAreaIsNamed)
{
    const struct {
        const char* setting;
        bool named;
    } cases[] = {
        {nullptr, false},          {"", false},        {"reg", true}, {" sync , reg:write/2004:3", true},
        {"register:write", false}, {"i2c:reg", false},
    };
    for (const auto& c : cases) {
        ScopedEnv fail("KAVRI_SIM_FAIL", c.setting);
        EXPECT_EQ(kavri::simFailureAreaNamed("reg"), c.named) << (c.setting ? c.setting : "(unset)");
    }
}

// A crash point ends the process as kill -9 would, only at the point and call it names.
TEST(SimFailDeathTest, CrashPointKillsOnlyWhereNamed)
{
    ScopedEnv fail("KAVRI_SIM_FAIL", "crash:setup-file-2:2");
    kavri::resetSimFailureCounts();
    kavri::simCrashPoint("setup-file-1");
    kavri::simCrashPoint("setup-file-2");
    EXPECT_EXIT(kavri::simCrashPoint("setup-file-2"), testing::KilledBySignal(SIGKILL),
                "simulated crash at setup-file-2");
}

}  // namespace
