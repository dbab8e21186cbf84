/*
 * Checks the SCPI command data base against the library's position table, position by position.
 * Each entry must bind its row's callback, hold the row's parameter types and choice lists, and
 * carry a stash priority that fits whether the row stashes its value. A row without a callback
 * needs a STD entry, and a row that is not built needs a disabled entry. The first mismatch ends
 * the check and is written into the caller's buffer through Reason, prefixed with its position and
 * command name; 0 means every position passed and leaves the message empty. bsp_check_command_db
 * is the C entry over the library's record.
 */
#include "bsp/command_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace bsp {
namespace {

// Writes the prefix, then the caller's text after it; when the prefix alone fills the buffer, the
// text is dropped. It returns 1 in every case, so a check can return its call as the failure code.
class Reason {
public:
    Reason(char* message, size_t size) : m_message(message), m_size(size) {}

    int operator()(uint32_t position, const SCPI_Command_t* command, const char* format, ...)
        __attribute__((format(printf, 4, 5)))
    {
        if (m_message && m_size > 0) {
            const char* name = command && command->get_name() ? command->get_name() : "no entry";
            int used = std::snprintf(m_message, m_size, "data base position %u (%s): ", position, name);
            if (used >= 0 && static_cast<size_t>(used) < m_size) {
                va_list args;
                va_start(args, format);
                std::vsnprintf(m_message + used, m_size - static_cast<size_t>(used), format, args);
                va_end(args);
            }
        }
        return 1;
    }

private:
    char* m_message;
    size_t m_size;
};

// Counts the entries before the one with a null name, which ends a choice list.
size_t choiceCount(const scpi_choice_def_t* choices)
{
    size_t n = 0;
    while (choices[n].name) ++n;
    return n;
}

}  // namespace

// Counts must be equal and every callback choice must be found by name with the same tag; order is
// not compared, so {ON,1},{OFF,0} matches options listed OFF then ON with the same tags.
bool choicesMatch(const SCPI_Parameter_t& parameter, const scpi_choice_def_t* choices)
{
    const SCPI_Options_t* options = parameter.get_options();
    if (!options || options->get_options_count() != choiceCount(choices)) return false;
    for (size_t c = 0; choices[c].name; ++c) {
        bool found = false;
        for (uint32_t o = 0; o < options->get_options_count() && !found; ++o) {
            const char* name = options->get_option_name(static_cast<uint8_t>(o));
            found = name && std::strcmp(name, choices[c].name) == 0 &&
                    options->get_option_tag(static_cast<uint8_t>(o)) == static_cast<uint32_t>(choices[c].tag);
        }
        if (!found) return false;
    }
    return true;
}

namespace {

int checkShape(Reason& reason, uint32_t p, const SCPI_Command_t& command, const CommandRow& row)
{
    // The parameter counter and get_num_params must both equal the row's count.
    if (command.m_params_counter != row.paramCount || command.get_num_params() != row.paramCount)
        return reason(p, &command, "%u parameters expected, %u held (num_params %d)", row.paramCount,
                      command.m_params_counter, command.get_num_params());
    for (uint32_t i = 0; i < row.paramCount; ++i) {
        const SCPI_Parameter_t* parameter = command.m_parameters[i];
        const ParamShape& expected = row.params[i];
        if (!parameter || parameter->get_type() != expected.type)
            return reason(p, &command, "parameter %u must be of type %s", i,
                          scpi_yaml_param_type_to_str(expected.type));
        // Choice lists are compared only when the row names choices for that parameter.
        if (expected.type == PVT_CHOICE && expected.choices && !choicesMatch(*parameter, expected.choices))
            return reason(p, &command, "parameter %u must have the choice list of its callback", i);
    }
    return 0;
}

}  // namespace

int checkCommandDb(SCPI_Command_t* const* commands, uint32_t count, const PositionTable& positions, char* message,
                   size_t messageSize)
{
    Reason reason(message, messageSize);
    const uint32_t needed = positions.size();
    // A fault in the position table itself is reported without a position prefix.
    if (!positions.fault().empty()) {
        if (message && messageSize > 0)
            std::snprintf(message, messageSize, "command tables of the library: %s", positions.fault().c_str());
        return 1;
    }
    // Too few commands is reported against the count itself as the position.
    if (!commands || count < needed)
        return reason(count, nullptr, "the data base holds %u commands, %u positions are needed", count, needed);
    for (uint32_t p = 0; p < needed; ++p) {
        const CommandRow& row = *positions.at(p);
        const SCPI_Command_t* command = commands[p];
        if (!command) return reason(p, nullptr, "no entry");
        // A row without a callback is a common command that the parser serves on its own.
        if (!row.callback) {
            if (command->get_type() != SCPI_STD)
                return reason(p, command, "must be the common command the server serves (type STD)");
            continue;
        }
        const char* callback = command->get_callback_name();
        if (command->get_type() == SCPI_STD || !callback || std::strcmp(callback, row.callback) != 0)
            return reason(p, command, "must bind %s", row.callback);
        const int priority = command->get_sr_priority();
        // Only PRI_FIRST and PRI_SECOND mean the entry takes part in stashing.
        const bool stashPriority = priority == PRI_FIRST || priority == PRI_SECOND;
        // This holds even for rows that are not built; the opposite case is checked only for built
        // rows, after their shape.
        if (stashPriority && !row.stash)
            return reason(p, command, "sr_priority %d: %s keeps nothing in the stash (0 or 3)", priority, row.callback);
        // The shape of an entry that is not built is never checked; it only has to be disabled.
        if (!row.built) {
            if (command->get_status())
                return reason(p, command, "%s is not built; the entry must be disabled", row.callback);
            continue;
        }
        if (checkShape(reason, p, *command, row) != 0) return 1;
        if (row.stash && !stashPriority)
            return reason(p, command, "sr_priority %d: %s keeps its value in the stash (1 or 2)", priority,
                          row.callback);
    }
    // Every callback reads its own position, so an entry past the table would run a callback
    // against another entry's limits, and with a priority from inside every recall.
    if (count > needed) return reason(needed, commands[needed], "no callback reads this position");
    // Success leaves an empty string for callers that print the message.
    if (message && messageSize > 0) message[0] = '\0';
    return 0;
}

}  // namespace bsp

extern "C" __attribute__((visibility("default"))) int bsp_check_command_db(const scpi_bsp_if_t* bsp_if, char* message,
                                                                           size_t message_size)
{
    const bsp::PositionTable& positions = bsp::modulePositions();
    // A null record is checked as an empty data base: it fails with the count message unless no
    // position is needed or the position table itself has a fault.
    if (!bsp_if) return bsp::checkCommandDb(nullptr, 0, positions, message, message_size);
    // The count is clamped to SCPI_BSP_MAX_COMMANDS so the check never reads past the command
    // array.
    const uint32_t count =
        bsp_if->scpi_cmdlist_size < SCPI_BSP_MAX_COMMANDS ? bsp_if->scpi_cmdlist_size : SCPI_BSP_MAX_COMMANDS;
    return bsp::checkCommandDb(bsp_if->scpi_yaml_cmdlist, count, positions, message, message_size);
}
