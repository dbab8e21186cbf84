/*
 * Builds command-table rows of three kinds and indexes the rows of every group by data-base
 * position. commandRow marks a row built and copies its parameter shapes, unbuiltRow fills the
 * callback fields but does not set built, and serverRow carries only a position. PositionTable
 * walks the tables in the given order, keeps the first row it meets at each position and records
 * only the first fault it finds: a position out of range, a position used twice, or a gap.
 * modulePositions builds one such table from groupTables() on its first call and returns that same
 * table afterwards.
 */
#include "bsp/command_table.h"

#include <cstdio>
#include <cstring>

namespace bsp {

CommandRow commandRow(uint32_t position, const char* callback, scpi_command_callback_t function, StashRule stash,
                      std::initializer_list<ParamShape> params)
{
    CommandRow row;
    row.position = position;
    row.callback = callback;
    row.function = function;
    row.stash = stash;
    row.built = true;
    for (const ParamShape& param : params) {
        // More parameters than an entry can hold: the check refuses the count.
        if (row.paramCount < MAX_SCPI_PARAMS) row.params[row.paramCount] = param;
        // The count keeps growing past the stored shapes, so a list of MAX_SCPI_PARAMS + 2 shapes
        // stores MAX_SCPI_PARAMS of them and leaves paramCount at MAX_SCPI_PARAMS + 2.
        ++row.paramCount;
    }
    return row;
}

CommandRow unbuiltRow(uint32_t position, const char* callback, scpi_command_callback_t function, StashRule stash)
{
    CommandRow row;
    row.position = position;
    row.callback = callback;
    row.function = function;
    row.stash = stash;
    return row;
}

CommandRow serverRow(uint32_t position)
{
    CommandRow row;
    row.position = position;
    row.built = true;
    return row;
}

namespace {

std::string rowName(const CommandRow& row)
{
    // Server rows carry no callback name, so fault messages name them generically.
    return row.callback ? row.callback : "the server's common command";
}

}  // namespace

PositionTable::PositionTable(const std::vector<const CommandTable*>& tables)
{
    for (const CommandTable* table : tables) {
        for (const CommandRow& row : *table) {
            // Out-of-range rows are reported and skipped, so m_rows never grows past
            // SCPI_BSP_MAX_COMMANDS entries.
            if (row.position >= SCPI_BSP_MAX_COMMANDS) {
                if (m_fault.empty())
                    m_fault =
                        "position " + std::to_string(row.position) + " of " + rowName(row) + " is beyond the data base";
                continue;
            }
            // New slots are null. A row at position 15 grows the vector to 16 entries, and any of
            // positions 0-14 that no row fills stay null until the gap check.
            if (row.position >= m_rows.size()) m_rows.resize(row.position + 1, nullptr);
            if (m_rows[row.position] && m_fault.empty())
                m_fault = "position " + std::to_string(row.position) +
                          " has two rows: " + rowName(*m_rows[row.position]) + " and " + rowName(row);
            // On a duplicate the first row seen keeps the slot, so the order of the tables decides
            // which row at() returns.
            if (!m_rows[row.position]) m_rows[row.position] = &row;
        }
    }
    // The gap check runs only when no earlier fault was recorded and stops at the first gap.
    // Positions above the highest row are never checked.
    for (uint32_t p = 0; p < m_rows.size() && m_fault.empty(); ++p) {
        if (!m_rows[p]) m_fault = "position " + std::to_string(p) + " has no row";
    }
}

const CommandRow* PositionTable::at(uint32_t position) const
{
    // A position past the highest row gives null, the same as an empty slot.
    return position < m_rows.size() ? m_rows[position] : nullptr;
}

const CommandRow* PositionTable::byCallback(const char* callback) const
{
    if (!callback) return nullptr;
    // This is a linear search in position order that returns the first match. Server rows never
    // match because their callback is null.
    for (const CommandRow* row : m_rows) {
        if (row && row->callback && std::strcmp(row->callback, callback) == 0) return row;
    }
    return nullptr;
}

const PositionTable& modulePositions()
{
    // This function-local static is built once, on the first call, and holds pointers into the
    // group tables' rows rather than copies of them.
    static const PositionTable positions(groupTables());
    return positions;
}

}  // namespace bsp
