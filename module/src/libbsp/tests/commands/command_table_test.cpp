// The groups' command tables as one position table, and what keeps every callback on its own
// data base entry: the start-up check against rows at the wrong position, and the frame
// against a binding that hands a callback another command's tag.
#include "bsp/command_table.h"
#include "frame_harness.h"

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using frame_test::FrameHarness;
using frame_test::ModuleCommands;

TEST(CommandTables, EveryPositionHasExactlyOneRow)
{
    const bsp::PositionTable& positions = bsp::modulePositions();
    EXPECT_EQ(positions.fault(), "");
    ASSERT_EQ(positions.size(), 206u);
    std::map<std::string, int> rowsOfCallback;
    for (uint32_t p = 0; p < positions.size(); ++p) {
        const bsp::CommandRow* row = positions.at(p);
        ASSERT_NE(row, nullptr) << p;
        EXPECT_EQ(row->position, p);
        // Only the common commands 0-10 are the server's.
        EXPECT_EQ(row->callback == nullptr, p <= 10) << p;
        if (!row->callback) continue;
        EXPECT_NE(row->function, nullptr) << row->callback;
        EXPECT_EQ(positions.byCallback(row->callback)->function, row->function) << row->callback;
        ++rowsOfCallback[row->callback];
    }
    for (const auto& [callback, rows] : rowsOfCallback)
        EXPECT_EQ(rows, callback == "CC_UNUSED_POSITION" ? 2 : 1) << callback;
    EXPECT_EQ(rowsOfCallback.size(), 194u);  // the 193 commands and the unused positions
    EXPECT_EQ(positions.at(206), nullptr);
}

scpi_result_t someCallback(scpi_t*)
{
    return SCPI_RES_OK;
}

TEST(CommandTables, LayoutFaultsAreNamed)
{
    const bsp::CommandTable first = {bsp::serverRow(0), bsp::commandRow(1, "CC_A", someCallback, bsp::NotStashed, {})};
    const struct {
        bsp::CommandTable second;
        const char* fault;
    } cases[] = {
        {{bsp::commandRow(2, "CC_B", someCallback, bsp::NotStashed, {})}, ""},
        {{bsp::commandRow(1, "CC_B", someCallback, bsp::NotStashed, {})}, "position 1 has two rows: CC_A and CC_B"},
        {{bsp::serverRow(1)}, "position 1 has two rows: CC_A and the server's common command"},
        {{bsp::commandRow(3, "CC_B", someCallback, bsp::NotStashed, {})}, "position 2 has no row"},
        {{bsp::commandRow(SCPI_BSP_MAX_COMMANDS, "CC_B", someCallback, bsp::NotStashed, {})},
         "position 1024 of CC_B is beyond the data base"},
    };
    for (const auto& c : cases) {
        const bsp::PositionTable positions({&first, &c.second});
        EXPECT_EQ(positions.fault(), c.fault);
    }
}

class WrongPosition : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(scpi_yaml_load_data(frame_test::moduleDataBase().c_str(), m_list, SCPI_BSP_MAX_COMMANDS, &m_count),
                  SCPI_YAML_STAT_OK);
    }
    void TearDown() override { scpi_yaml_free_command_resources(m_list, SCPI_BSP_MAX_COMMANDS); }

    // The module's tables with the setups group's rows changed.
    std::string checkWithSetupRows(const std::map<std::string, uint32_t>& moved)
    {
        std::vector<const bsp::CommandTable*> tables = bsp::groupTables();
        for (const bsp::CommandTable*& table : tables) {
            if (table->begin()->position != 133) continue;
            std::vector<bsp::CommandRow> rows(table->begin(), table->end());
            for (bsp::CommandRow& row : rows) {
                auto it = moved.find(row.callback);
                if (it != moved.end()) row.position = it->second;
            }
            m_setups = std::make_unique<bsp::CommandTable>(std::move(rows));
            table = m_setups.get();
        }
        char message[256] = "";
        bsp::checkCommandDb(m_list, m_count, bsp::PositionTable(tables), message, sizeof message);
        return message;
    }

    SCPI_Command_t* m_list[SCPI_BSP_MAX_COMMANDS] = {};
    uint32_t m_count = 0;
    std::unique_ptr<bsp::CommandTable> m_setups;
};

TEST_F(WrongPosition, RowsAtAnotherCommandsPositionAreRefusedAtStartUp)
{
    EXPECT_EQ(checkWithSetupRows({}), "");
    // The clear query given the store query's position.
    EXPECT_EQ(checkWithSetupRows({{"CC_SYST_SET_CLE_Q", 134}}),
              "command tables of the library: position 134 has two rows: CC_SYST_SET_STOR_Q and CC_SYST_SET_CLE_Q");
    // The two queries swapped: each row names a position whose entry serves the other.
    EXPECT_EQ(checkWithSetupRows({{"CC_SYST_SET_CLE_Q", 134}, {"CC_SYST_SET_STOR_Q", 136}}),
              "data base position 134 (:SYSTem:SETup:STORe?): must bind CC_SYST_SET_CLE_Q");
}

TEST(WrongTag, ACallbackHandedAnotherCommandsEntryRefusesToRun)
{
    FrameHarness h(ModuleCommands{});
    EXPECT_EQ(h.run(":SYST:SET:CLE? 3\n"), "setup not found");
    EXPECT_EQ(h.nextError(), "0, no errors");

    // The clear query bound with the store query's position as its tag.
    h.setTag(136, 134);
    EXPECT_EQ(h.run(":SYST:SET:CLE? 3\n"), "");
    EXPECT_EQ(h.nextError(), "Error: -200, command bound to another data base entry");
    EXPECT_EQ(h.nextError(), "0, no errors");
    EXPECT_NE(h.board().logText().find("CC_SYST_SET_CLE_Q: data base position 134 binds CC_SYST_SET_STOR_Q"),
              std::string::npos);
}

TEST(UnbuiltCommands, EachAnswersCommandIsDisabled)
{
    FrameHarness h(ModuleCommands{});
    const bsp::PositionTable& positions = bsp::modulePositions();
    int unbuilt = 0;
    for (uint32_t p = 0; p < positions.size(); ++p) {
        const bsp::CommandRow& row = *positions.at(p);
        if (row.built) continue;
        ++unbuilt;
        // The long form without its optional nodes.
        const std::string header =
            std::regex_replace(h.record()->scpi_yaml_cmdlist[p]->get_name(), std::regex("\\[[^\\]]*\\]"), "");
        SCOPED_TRACE(header);
        EXPECT_EQ(h.run(header + "\n"), "");
        EXPECT_EQ(h.nextError(), "Error: -200, command is disabled");
    }
    // All but the server's, the common, trigger and setup commands, the error query, the internal
    // clock source and debug commands, the update and restart, clock and internal commands, the
    // output commands, the frequency list commands, the modulation commands, the system
    // information and network commands, the flatness commands, the sweep commands and the pulse
    // and pattern commands, and the stored list, pattern and correction file commands.
    EXPECT_EQ(unbuilt, 206 - 11 - 5 - 16 - 8 - 7 - 4 - 2 - 9 - 11 - 14 - 22 - 26 - 14 - 24 - 16 - 15);
}

}  // namespace
