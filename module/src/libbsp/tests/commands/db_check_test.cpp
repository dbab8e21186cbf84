// The joined command data base against the position table, and the start-up check refusing
// entries their callbacks cannot read.
#include "bsp/command_table.h"
#include "frame_harness.h"

#include "testsupport/build_paths.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each test starts from the module data base freshly loaded into m_list, and TearDown releases
// whatever the last load left.
class CommandDbTest : public ::testing::Test {
protected:
    void SetUp() override { load(frame_test::moduleDataBase()); }
    void TearDown() override { scpi_yaml_free_command_resources(m_list, SCPI_BSP_MAX_COMMANDS); }

    // Resources are released before loading again, so a test can reload as often as it needs. A
    // failing ASSERT here returns from load only, not from the calling test.
    void load(const std::string& path)
    {
        scpi_yaml_free_command_resources(m_list, SCPI_BSP_MAX_COMMANDS);
        ASSERT_EQ(scpi_yaml_load_data(path.c_str(), m_list, SCPI_BSP_MAX_COMMANDS, &m_count), SCPI_YAML_STAT_OK);
    }

    std::string check()
    {
        // The buffer is pre-filled, so a refusal that wrote no message would show up as
        // "untouched" instead of an empty string.
        char message[256] = "untouched";
        const int result = bsp::checkCommandDb(m_list, m_count, bsp::modulePositions(), message, sizeof message);
        // An empty result means checkCommandDb returned 0; any other return gives back the message
        // it wrote.
        return result == 0 ? std::string() : std::string(message);
    }

    // Slots past m_count stay null, since the array is value-initialised before any load.
    SCPI_Command_t* m_list[SCPI_BSP_MAX_COMMANDS] = {};
    uint32_t m_count = 0;
};

// Position p of the data base must be row p of the position table. A row without a callback must
// hold a common (SCPI_STD) entry, and one with a callback must bind exactly that name.
TEST_F(CommandDbTest, JoinedDataBaseHoldsEveryPositionWithItsCallback)
{
    ASSERT_EQ(m_count, bsp::modulePositions().size());
    for (uint32_t p = 0; p < m_count; ++p) {
        const bsp::CommandRow* row = bsp::modulePositions().at(p);
        ASSERT_NE(row, nullptr);
        if (!row->callback) {
            EXPECT_EQ(m_list[p]->get_type(), SCPI_STD) << p;
            continue;
        }
        EXPECT_STREQ(m_list[p]->get_callback_name(), row->callback) << p;
        // Queries, and only they, end in "?" and have a callback named ..._Q.
        const std::string pattern = m_list[p]->get_name();
        const std::string callback = row->callback;
        // For example, ":SYSTem:ERRor[:NEXT]?" binds CC_SYST_ERR_Q: both sides are true. A setter
        // such as ":SYSTem:SETup:RECall" with CC_SYST_SET_REC makes both sides false.
        EXPECT_EQ(pattern.back() == '?', callback.compare(callback.size() - 2, 2, "_Q") == 0) << p << " " << pattern;
    }
    EXPECT_EQ(check(), "");
}

TEST_F(CommandDbTest, MismatchedEntriesAreRefusedWithTheirPosition)
{
    struct Case {
        const char* name;
        std::function<void(SCPI_Command_t**, uint32_t&)> change;
        const char* reason;
    };
    // Each case damages one entry of a freshly loaded base, and the message names the position,
    // the pattern and the rule broken. In the last case the count is cut to 150 of the 206
    // positions, the table size implied by the extra entry landing at 206 in the next test.
    const Case cases[] = {
        {"parameter type", [](SCPI_Command_t** l, uint32_t&) { (*l[133])[0]->set_type(PVT_DOUBLEFLOAT); },
         "data base position 133 (:SYSTem:SETup:STORe): parameter 0 must be of type PVT_U_INTEGER"},
        {"parameter count", [](SCPI_Command_t** l, uint32_t&) { l[139]->set_num_params(1); },
         "data base position 139 (:SYSTem:POWerup:SETup?): 0 parameters expected, 0 held (num_params 1)"},
        {"stashed without priority", [](SCPI_Command_t** l, uint32_t&) { l[138]->set_sr_priority(PRI_NONE); },
         "data base position 138 (:SYSTem:POWerup:SETup): sr_priority 0: CC_SYST_POW_SET keeps its value in the stash "
         "(1 or 2)"},
        {"priority of a command the stash must not re-run",
         [](SCPI_Command_t** l, uint32_t&) { l[137]->set_sr_priority(PRI_FIRST); },
         "data base position 137 (:SYSTem:SETup:RECall): sr_priority 1: CC_SYST_SET_REC keeps nothing in the stash (0 "
         "or 3)"},
        {"callback at another position",
         [](SCPI_Command_t** l, uint32_t&) { l[140]->set_callback_name("CC_SYST_TEMP_Q"); },
         "data base position 140 (:SYSTem:ERRor[:NEXT]?): must bind CC_SYST_ERR_Q"},
        {"command not built yet enabled", [](SCPI_Command_t** l, uint32_t&) { l[197]->set_status(true); },
         "data base position 197 (:INTernal:UNUSed197): CC_UNUSED_POSITION is not built; the entry must be disabled"},
        {"common command moved", [](SCPI_Command_t** l, uint32_t&) { l[4]->set_type(SCPI_QUERY); },
         "data base position 4 (*IDN?): must be the common command the server serves (type STD)"},
        {"positions missing", [](SCPI_Command_t**, uint32_t& count) { count = 150; },
         "data base position 150 (no entry): the data base holds 150 commands, 206 positions are needed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The base is reloaded for every case, so one case's change never leaks into the next.
        load(frame_test::moduleDataBase());
        c.change(m_list, m_count);
        EXPECT_EQ(check(), c.reason);
    }
}

// No callback reads an entry past the position table, so nothing checks it; with a save/recall
// priority the stash would run its callback at every start (a recall or *RST from inside the
// recall).
TEST_F(CommandDbTest, EntriesPastThePositionTableAreRefused)
{
    kavri::testsupport::TempRoot root(false);
    const std::string extra = "  - cmd_name: \":SYSTem:SETup:RECall:AGAin\"\n"
                              "    type: COMMAND\n"
                              "    status: ENABLE\n"
                              "    num_params: 1\n"
                              "    sr_priority: 1\n"
                              "    callback: CC_SYST_SET_REC\n"
                              "    params:\n"
                              "      - { param_name: setup, type: PVT_U_INTEGER, mandatory: true, min: 1, max: 99, "
                              "default: 1 }\n";
    // The extra entry is appended after the whole module base, so it lands at index 206, one past
    // the last position the table covers.
    ASSERT_TRUE(root.writeFile("db.yaml", kavri::testsupport::readWholeFile(frame_test::moduleDataBase()) + extra));
    load(root.file("db.yaml"));
    ASSERT_EQ(m_count, bsp::modulePositions().size() + 1);
    // The appended entry reuses CC_SYST_SET_REC with priority 1. It is still refused, because no
    // callback reads a position past the table.
    EXPECT_EQ(check(), "data base position 206 (:SYSTem:SETup:RECall:AGAin): no callback reads this position");
}

TEST_F(CommandDbTest, ChoiceListsMustMatchTheCallbacksTable)
{
    // frame_db.yaml is loaded here instead of the module base. Entry 3's first parameter holds the
    // choice list compared below.
    load(std::string(kavri::testsupport::kSourceDir) + "/module/src/libbsp/tests/commands/fixtures/frame_db.yaml");
    const SCPI_Parameter_t& source = *(*m_list[3])[0];
    const scpi_choice_def_t same[] = {{"BUS", 2}, {"EXTernal", 1}, {nullptr, -1}};
    const scpi_choice_def_t otherTag[] = {{"EXTernal", 1}, {"BUS", 3}, {nullptr, -1}};
    const scpi_choice_def_t more[] = {{"EXTernal", 1}, {"BUS", 2}, {"TIMer", 3}, {nullptr, -1}};
    const scpi_choice_def_t fewer[] = {{"EXTernal", 1}, {nullptr, -1}};
    // Only the table with the same names and the same tags matches. A different tag for BUS, one
    // name more, or one name fewer each fail the comparison.
    EXPECT_TRUE(bsp::choicesMatch(source, same));
    EXPECT_FALSE(bsp::choicesMatch(source, otherTag));
    EXPECT_FALSE(bsp::choicesMatch(source, more));
    EXPECT_FALSE(bsp::choicesMatch(source, fewer));
    // Entry 0's first parameter has no choice list, so even a one-name table does not match.
    EXPECT_FALSE(bsp::choicesMatch(*(*m_list[0])[0], fewer));  // no choice list at all
}

}  // namespace
