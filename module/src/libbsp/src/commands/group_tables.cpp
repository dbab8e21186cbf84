/*
 * Lists the command table of every group in one fixed order and builds that list once, on the
 * first call. PositionTable walks the tables in this order, so where two tables share a position,
 * the earlier table's row wins.
 */
#include "commands/group_tables.h"

namespace bsp {

const std::vector<const CommandTable*>& groupTables()
{
    static const std::vector<const CommandTable*> tables = {
        &coreCommands,         &triggerCommands, &outputCommands,   &listCommands,     &modulationCommands,
        &pulsePatternCommands, &sweepCommands,   &flatnessCommands, &setupsCommands,   &systemCommands,
        &updateCommands,       &filesCommands,   &clockCommands,    &internalCommands, &debugCommands};
    return tables;
}

}  // namespace bsp
