// The commands of the board-support library, one row per data base position. Each command
// group keeps one table of rows in its own folder (src/<group>/<group>_commands.cpp), declared
// in src/commands/group_tables.h and collected by groupTables(); the position table, the start-up
// check of the data base (bsp_check_command_db) and the stash priorities it enforces follow
// from these tables.
//
// A group's table, with a built command and the commands not built yet (one X line each in
// the group's file):
//     #define TRIGGER_UNBUILT(X) X(16, CC_INIT_CONT_STAT, Stashed) X(17, CC_INIT_CONT_STAT_Q, NotStashed)
//     TRIGGER_UNBUILT(BSP_UNBUILT_CALLBACK)   // defines their exported callbacks
//
//     extern "C" BSP_EXPORT scpi_result_t CC_TRIG_COUN(scpi_t* context) { ... }
//
//     const bsp::CommandTable bsp::triggerCommands = {
//         TRIGGER_UNBUILT(BSP_UNBUILT_ROW)
//         bsp::commandRow(26, BSP_CALLBACK(CC_TRIG_COUN), bsp::Stashed, {bsp::kUInt32}),
//     };
// A command not built yet keeps its data base entry disabled, and its callback answers -200
// "command is disabled". Building it moves its line from the unbuilt list into the table as
// a commandRow with its parameters, next to its callback.
#pragma once

#include "bsp/bsp_record.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace bsp {

// What a callback reads from one parameter of its data base entry. A definite-length block is
// not one: the data base types hold none, so a block command's entry has no parameter for it
// (CommandFrame::readBlock).
struct ParamShape {
    scpi_yaml_param_t type = PVT_END_DATA_TYPES;
    // A choice: the table the callback passes to SCPI_ParamChoice; the entry's choice list
    // must hold the same names with the same tags.
    const scpi_choice_def_t* choices = nullptr;
};

inline constexpr ParamShape kBool{PVT_BOOLEAN};
inline constexpr ParamShape kUInt32{PVT_U_INTEGER};
inline constexpr ParamShape kUInt64{PVT_UL_INTEGER};
inline constexpr ParamShape kFloat{PVT_FLOAT};
inline constexpr ParamShape kDouble{PVT_DOUBLEFLOAT};
inline constexpr ParamShape kText{PVT_ASCII_CHAR};
constexpr ParamShape choiceOf(const scpi_choice_def_t* choices)
{
    return ParamShape{PVT_CHOICE, choices};
}

// Whether a setting keeps its value in the parameter stash (its entry then needs the
// save/recall priority 1 or 2, every other entry 0 or 3).
enum StashRule : bool {
    NotStashed = false,
    Stashed = true
};

struct CommandRow {
    uint32_t position = 0;
    // Name the data base entry binds; null at the common commands the server serves itself.
    const char* callback = nullptr;
    scpi_command_callback_t function = nullptr;
    StashRule stash = NotStashed;
    // False while the command is not built: its entry must stay disabled.
    bool built = false;
    uint8_t paramCount = 0;
    ParamShape params[MAX_SCPI_PARAMS] = {};
};

#define BSP_CALLBACK(function) #function, function

CommandRow commandRow(uint32_t position, const char* callback, scpi_command_callback_t function, StashRule stash,
                      std::initializer_list<ParamShape> params);
CommandRow unbuiltRow(uint32_t position, const char* callback, scpi_command_callback_t function, StashRule stash);
// A common command the server binds itself (positions 0-10).
CommandRow serverRow(uint32_t position);

// Answer of a callback whose command is not built yet.
scpi_result_t refuseUnbuilt(scpi_t* context, const char* callback);

#define BSP_UNBUILT_CALLBACK(position, name, stash)                                                                    \
    extern "C" BSP_EXPORT scpi_result_t name(scpi_t* context)                                                          \
    {                                                                                                                  \
        return bsp::refuseUnbuilt(context, __func__);                                                                  \
    }
#define BSP_UNBUILT_ROW(position, name, stash) bsp::unbuiltRow(position, BSP_CALLBACK(name), bsp::stash),

// The rows of one group.
class CommandTable {
public:
    CommandTable(std::initializer_list<CommandRow> rows) : m_rows(rows) {}
    explicit CommandTable(std::vector<CommandRow> rows) : m_rows(std::move(rows)) {}
    const CommandRow* begin() const { return m_rows.data(); }
    const CommandRow* end() const { return m_rows.data() + m_rows.size(); }
    size_t size() const { return m_rows.size(); }

private:
    std::vector<CommandRow> m_rows;
};

// Every group's table, in the order of the positions they serve.
const std::vector<const CommandTable*>& groupTables();

// The rows of a set of tables by position.
class PositionTable {
public:
    // The tables must outlive the position table.
    explicit PositionTable(const std::vector<const CommandTable*>& tables);

    // Highest position + 1: the data base holds exactly this many entries.
    uint32_t size() const { return static_cast<uint32_t>(m_rows.size()); }
    // The row of a position; null beyond the table or where no row is.
    const CommandRow* at(uint32_t position) const;
    // The row of a callback (the first one for a callback at several positions).
    const CommandRow* byCallback(const char* callback) const;
    // What is wrong with the tables (two rows for a position, a position without one); empty
    // when nothing is.
    const std::string& fault() const { return m_fault; }

private:
    std::vector<const CommandRow*> m_rows;
    std::string m_fault;
};

// The library's positions: every group's table.
const PositionTable& modulePositions();

// Checks the loaded data base against the positions. 0 when it matches; otherwise non-zero
// with a one-line reason naming the first mismatching position.
int checkCommandDb(SCPI_Command_t* const* commands, uint32_t count, const PositionTable& positions, char* message,
                   size_t messageSize);

// The data base choice list of the parameter holds exactly the table's names with the same tags.
bool choicesMatch(const SCPI_Parameter_t& parameter, const scpi_choice_def_t* choices);

}  // namespace bsp
