/*
 * Tests compare_versions against a table of version pairs, with the expected result -1, 0 or 1 for
 * each pair. It also checks that the module's keyword tables spell each keyword in enum order, and
 * that modulation bit i pairs with name i.
 */
#include "datakavri/datakavri.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CompareVersions, Table)
{
    struct Case {
        const char* first;
        const char* second;
        int expected;
    };
    // The table's expectations are these. Missing parts count as zero, so "1.2" equals "1.2.0".
    // Parts compare as numbers, so "1.10.0" is above "1.9.0". A fourth part is ignored. A
    // non-numeric part, a suffix such as "-rc1", an empty string and null all compare as if the
    // string ended there. An 11-digit part still ranks above 1.
    const Case cases[] = {
        {"1.0.0", "1.0.0", 0},  {"1.2", "1.2.0", 0},       {"2", "1.9.9", 1},       {"1.9.9", "2", -1},
        {"0.9.9", "1.0.0", -1}, {"1.0.1", "1.0.0", 1},     {"1.10.0", "1.9.0", 1},  {"1.0.0.7", "1.0.0", 0},
        {"", "0.0.0", 0},       {"abc", "0", 0},           {"1.x.3", "1.0.0", 0},   {nullptr, "0.0.0", 0},
        {"10", "9.99.99", 1},   {"1.0.0-rc1", "1.0.0", 0}, {"99999999999", "1", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compare_versions(c.first, c.second), c.expected)
            << (c.first ? c.first : "null") << " vs " << c.second;
}

TEST(KeywordTables, SpellTheModuleKeywords)
{
    auto texts = [](const std::string* table, size_t count) { return std::vector<std::string>(table, table + count); };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(texts(ModulationNames, 8), (Texts{"AM", "FM", "PM", "FRSW", "PRSW", "Pulse", "List", "Pattern"}));
    EXPECT_EQ(texts(SweepDirectionToString, 2), (Texts{"NORMAL", "UPDOWN"}));
    EXPECT_EQ(texts(TriggerSourceToString, 3), (Texts{"EXTernal", "BUS", "TIMer"}));
    EXPECT_EQ(texts(TriggerEdgeToString, 2), (Texts{"POSitive", "NEGative"}));
    EXPECT_EQ(texts(TriggerAdvToString, 2), (Texts{"ONCe", "STEP"}));
    EXPECT_EQ(texts(ModSrcModeToString, 2), (Texts{"INTernal", "EXTernal"}));
    EXPECT_EQ(SweepDirectionToString[SWEEP_DIR_UPDOWN], "UPDOWN");
    EXPECT_EQ(ModSrcModeToString[MOD_SRC_EXTERNAL], "EXTernal");
    // Bit i of the modulation set pairs with name i.
    const uint32_t bits[] = {MODENA_AM,   MODENA_FM,    MODENA_PM,   MODENA_FRSW,
                             MODENA_PRSW, MODENA_PULSE, MODENA_LIST, MODENA_PATTERN};
    // For example, MODENA_PULSE must equal 1u << 5 = 32, the same index as "Pulse" in
    // ModulationNames.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(bits[i], 1u << i) << ModulationNames[i];
}

}  // namespace
