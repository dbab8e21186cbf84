#include "datakavri/datakavri.h"

#include <gtest/gtest.h>

namespace {

TEST(CompareVersions, Table)
{
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},  {"1.2", "1.2.0", 0},     {"2", "1.9.9", 1},     {"1.9.9", "2", -1},
        {"0.9.9", "1.0.0", -1}, {"1.0.1", "1.0.0", 1},   {"1.10.0", "1.9.0", 1}, {"1.0.0.7", "1.0.0", 0},
        {"", "0.0.0", 0},       {"abc", "0", 0},         {"1.x.3", "1.0.0", 0},  {nullptr, "0.0.0", 0},
        {"10", "9.99.99", 1},   {"1.0.0-rc1", "1.0.0", 0}, {"99999999999", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_versions(c.first, c.second), c.expected)
            << (c.first ? c.first : "null") << " vs " << c.second;
}

TEST(KeywordTables, SpellTheModuleKeywords)
{
    EXPECT_EQ(ModulationNames[0], "AM");
    EXPECT_EQ(ModulationNames[5], "Pulse");
    EXPECT_EQ(ModulationNames[7], "Pattern");
    EXPECT_EQ(SweepDirectionToString[SWEEP_DIR_UPDOWN], "UPDOWN");
    EXPECT_EQ(TriggerSourceToString[2], "TIMer");
    EXPECT_EQ(TriggerEdgeToString[1], "NEGative");
    EXPECT_EQ(TriggerAdvToString[0], "ONCe");
    EXPECT_EQ(ModSrcModeToString[MOD_SRC_EXTERNAL], "EXTernal");
    // Bit i of the modulation set pairs with name i.
    EXPECT_EQ(MODENA_PULSE, 1u << 5);
    EXPECT_EQ(MODENA_PATTERN, 1u << 7);
}

}  // namespace
