/*
 * Keeps, for each enabled command with parameters, owned copies of its parameters and their
 * current values, and turns that table into text and back. build fills the table from the command
 * array, first-priority commands before second-priority ones, keyed by array position. dumpText
 * writes each entry as a header line, then a braced list of index, name, type and value lines.
 * loadText reads such text in the same entry order and checks position and parameter count against
 * each entry. It then writes the collected values into the stored copies unless the text ended
 * early, so build must run before loadText.
 */
#include "bsp/stash_table.h"

#include "bsp_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kLogSource = "param_stash";
// Longest line splitLines keeps; a longer line is cut, not rejected.
constexpr size_t kMaxLine = 1023;
// Longest pattern, name or value field accepted when reading, and also the cut applied to a stored
// command pattern.
constexpr size_t kMaxField = 255;
// Budget for parameterText's comma-joined list; a value that would pass it ends the list.
constexpr size_t kMaxParameterText = 255;

// A command gets an entry only when get_status is true and it has at least one parameter.
bool enabledWithParameters(const SCPI_Command_t& command)
{
    return command.get_status() && command.m_params_counter > 0;
}

// The lines of a text, each cut at kMaxLine characters.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // A trailing newline gives no empty last line, because the loop stops once start reaches the
    // size; an empty line in the middle gives an empty string, which readHeader later skips.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, std::min(end - start, kMaxLine)));
        start = end + 1;
    }
    return lines;
}

// A decimal integer (optional sign) from p; false when there is none or it does not fit.
bool readInt(const char*& p, long long min, long long max, long long& value)
{
    char* end = nullptr;
    // strtoll reports overflow only through errno, so it is cleared first.
    errno = 0;
    const long long v = std::strtoll(p, &end, 10);
    // end == p means no digits were found; strtoll skips leading blanks, so "  5" reads as 5.
    if (end == p || errno == ERANGE || v < min || v > max) return false;
    value = v;
    p = end;
    return true;
}

// Consumes one exact separator; on a mismatch p is left where it was.
bool expect(const char*& p, char c)
{
    if (*p != c) return false;
    ++p;
    return true;
}

// A field up to the next "#": 1 to kMaxField characters.
bool readField(const char*& p, std::string& field)
{
    // Without a further '#' the field runs to the end of the text, as it does for the last field.
    const char* hash = std::strchr(p, '#');
    const size_t len = hash ? static_cast<size_t>(hash - p) : std::strlen(p);
    // An empty field (two '#' in a row) or an overlong one fails the whole line.
    if (len == 0 || len > kMaxField) return false;
    field.assign(p, len);
    p += len;
    return true;
}

// One entry's header as read back: array position, command pattern and parameter count.
struct Header {
    int position = 0;
    std::string pattern;
    int count = 0;
};

// "<position>#<pattern>#<count>"
bool readHeader(const std::string& line, Header& header)
{
    const char* p = line.c_str();
    long long position = 0;
    long long count = 0;
    // Each step advances p only on success, and nothing after the count is checked. Example:
    // "3#FREQ#2" gives position 3, pattern FREQ and count 2.
    if (!readInt(p, INT32_MIN, INT32_MAX, position) || !expect(p, '#') || !readField(p, header.pattern) ||
        !expect(p, '#') || !readInt(p, INT32_MIN, INT32_MAX, count))
        return false;
    header.position = static_cast<int>(position);
    header.count = static_cast<int>(count);
    return true;
}

// "<index>#<name>#<type>#<value>"
bool readValueLine(const std::string& line, size_t& index, std::string& value)
{
    const char* p = line.c_str();
    long long idx = 0;
    long long type = 0;
    std::string name;
    // The index must lie in 0..MAX_SCPI_PARAMS; the name and type are checked for form but not
    // returned.
    if (!readInt(p, 0, MAX_SCPI_PARAMS, idx) || !expect(p, '#') || !readField(p, name) || !expect(p, '#') ||
        !readInt(p, INT32_MIN, INT32_MAX, type) || !expect(p, '#'))
        return false;
    // A quoted text runs to the last quote of the line; any other value to its first blank.
    const char* lastQuote = *p == '"' ? std::strrchr(p + 1, '"') : nullptr;
    size_t len = 0;
    // Example: for the value "a b" written with its quotes, the length covers both quotes, giving
    // 5 characters; a lone opening quote with no partner falls back to the blank rule.
    if (lastQuote) {
        len = static_cast<size_t>(lastQuote - p) + 1;
    } else {
        while (p[len] != '\0' && p[len] != ' ' && p[len] != '\t' && p[len] != '\r') ++len;
    }
    // An empty value (the line ends right after the type's '#') or one over kMaxField characters
    // drops the line.
    if (len == 0 || len > kMaxField) return false;
    index = static_cast<size_t>(idx);
    value.assign(p, len);
    return true;
}

}  // namespace

// Copies each parameter's name and type into an owned parameter and sets the copy's current value
// to its default. It also resets the live parameter's current value to the default, so the stash
// and the command start out equal.
void StashTable::addEntry(const SCPI_Command_t& command, uint32_t position)
{
    ParameterInfo entry;
    const char* name = command.get_name();
    // A null name gives an empty pattern.
    entry.cmdPattern = std::string(name ? name : "").substr(0, kMaxField);
    entry.cmd_idx = static_cast<int>(position);
    entry.pramsNo = command.m_params_counter;
    // pramsNo keeps the full count, but only MAX_SCPI_PARAMS slots are filled; a null source still
    // gets a default-constructed copy.
    for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS; ++i) {
        SCPI_Parameter_t* source = command.m_parameters[i];
        auto copy = std::make_unique<SCPI_Parameter_t>();
        if (source) {
            copy->set_name(source->get_name());
            copy->set_type(source->get_type());
            copy->set_boundary(CURRENT_VAL, source->get_default_val());
            source->set_boundary(CURRENT_VAL, source->get_default_val());
        }
        entry.parameters[i] = std::move(copy);
    }
    m_entries.push_back(std::move(entry));
}

// Rebuilds from scratch. An entry's position is its index in commands, which find and loadText
// match on, so the array order must stay the same between dumping and loading.
void StashTable::build(SCPI_Command_t* const* commands, uint32_t count)
{
    m_entries.clear();
    // Two passes put every first-priority entry before any second-priority one; within a priority,
    // array order holds.
    for (int priority : {PRI_FIRST, PRI_SECOND}) {
        for (uint32_t i = 0; i < count; ++i) {
            const SCPI_Command_t* command = commands[i];
            if (command && enabledWithParameters(*command) && command->get_sr_priority() == priority)
                addEntry(*command, i);
        }
    }
    // Plain commands with no priority get no entry, but their parameters' current values are still
    // reset to their defaults.
    for (uint32_t i = 0; i < count; ++i) {
        SCPI_Command_t* command = commands[i];
        if (!command || command->get_type() != SCPI_CMD || command->get_sr_priority() != PRI_NONE) continue;
        for (uint32_t p = 0; p < command->m_params_counter && p < MAX_SCPI_PARAMS; ++p) {
            if (SCPI_Parameter_t* parameter = command->m_parameters[p])
                parameter->set_boundary(CURRENT_VAL, parameter->get_default_val());
        }
    }
}

// Linear search by array position; returns null when the command has no entry.
ParameterInfo* StashTable::find(uint32_t position)
{
    for (ParameterInfo& entry : m_entries) {
        if (entry.cmd_idx == static_cast<int>(position)) return &entry;
    }
    return nullptr;
}

// Floats use 9 and doubles 17 significant digits, enough to read back the same binary value; other
// types use the parameter's own text form of the current value.
std::string StashTable::valueText(const SCPI_Parameter_t& parameter)
{
    char text[4 * kMaxField] = "";
    const scpi_yaml_boundval_t value = parameter.get_current_val();
    switch (parameter.get_type()) {
    case PVT_FLOAT:
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value.fval));
        break;
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        std::snprintf(text, sizeof text, "%.17g", value.dval);
        break;
    default:
        parameter.toString(text, sizeof text, CURRENT_VAL);
        break;
    }
    return text;
}

std::string StashTable::parameterText(const ParameterInfo& entry)
{
    std::string text;
    for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS; ++i) {
        if (!entry.parameters[i]) continue;
        std::string next = (text.empty() ? "" : ",") + valueText(*entry.parameters[i]);
        // Example: with 250 characters written, a next piece of 10 characters (comma included)
        // gives 260 > 255, so the list stops there and no later value is added.
        if (text.size() + next.size() > kMaxParameterText) break;
        text += next;
    }
    return text;
}

std::string StashTable::dumpText() const
{
    std::string text;
    char line[2 * kMaxField + 64];
    for (const ParameterInfo& entry : m_entries) {
        // Writes the same form readHeader reads: "<cmd_idx>#<pattern>#<count>"; an entry with no
        // parameters gets no braces.
        std::snprintf(line, sizeof line, "%d#%s#%" PRIu32 "\n", entry.cmd_idx, entry.cmdPattern.c_str(), entry.pramsNo);
        text += line;
        if (entry.pramsNo == 0) continue;
        text += "{\n";
        for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS; ++i) {
            const SCPI_Parameter_t* parameter = entry.parameters[i].get();
            if (!parameter) continue;
            const char* name = parameter->get_name();
            // A missing name is written as "-" so the name field is never empty, which readField
            // would reject.
            std::snprintf(line, sizeof line, "%" PRIu32 "#%s#%d#%s\n", i, name && *name ? name : "-",
                          static_cast<int>(parameter->get_type()), valueText(*parameter).c_str());
            text += line;
        }
        text += "}\n";
    }
    return text;
}

SetupLoad StashTable::loadText(const std::string& text)
{
    // Values are collected first and taken only when the text is not damaged.
    struct Pending {
        SCPI_Parameter_t* parameter;
        std::string value;
    };
    std::vector<Pending> pending;
    SetupLoad result = SetupLoad::Loaded;
    const std::vector<std::string> lines = splitLines(text);
    // e walks the stash entries in order and l walks the lines; each header must match the next
    // entry, not just any entry.
    size_t e = 0;
    size_t l = 0;
    while (l < lines.size()) {
        Header header;
        // Lines that are not headers, such as blank lines or stray text, are skipped while looking
        // for the next entry.
        if (!readHeader(lines[l++], header)) continue;
        // A Mismatch stops reading, but the values already collected are still applied below.
        if (e >= m_entries.size()) {
            BSP_LOG(LogLevel_ERROR, "setup holds more commands than the stash (%zu). aborting", m_entries.size());
            result = SetupLoad::Mismatch;
            break;
        }
        ParameterInfo& entry = m_entries[e];
        BSP_LOG(LogLevel_DEBUG, "file: cmd %d pattern %s params_no %d\n", header.position, header.pattern.c_str(),
                header.count);
        BSP_LOG(LogLevel_DEBUG, "stsh: cmd %d pattern %s params_no %u\n", entry.cmd_idx, entry.cmdPattern.c_str(),
                entry.pramsNo);
        if (header.position != entry.cmd_idx) {
            BSP_LOG(LogLevel_ERROR, "cmd index mismatch: file: %d stash %d. aborting", header.position, entry.cmd_idx);
            result = SetupLoad::Mismatch;
            break;
        }
        if (header.count != static_cast<int>(entry.pramsNo)) {
            BSP_LOG(LogLevel_ERROR, "params number mismatch: file: %d stash %u. aborting", header.count, entry.pramsNo);
            result = SetupLoad::Mismatch;
            break;
        }
        if (l >= lines.size()) {
            BSP_LOG(LogLevel_ERROR, "unexpected EOF while reading opening brace");
            return SetupLoad::Damaged;
        }
        // The brace line is skipped without its content being checked.
        ++l;  // "{"
        // Exactly pramsNo lines are read as value lines. A line that fails to parse, gives an
        // index at or past pramsNo, or names an empty slot is dropped without an error, and it
        // still uses up one of those lines.
        for (uint32_t p = 0; p < entry.pramsNo && l < lines.size(); ++p) {
            size_t index = 0;
            std::string value;
            if (readValueLine(lines[l++], index, value) && index < entry.pramsNo && entry.parameters[index])
                pending.push_back({entry.parameters[index].get(), value});
        }
        if (l >= lines.size()) {
            BSP_LOG(LogLevel_ERROR, "unexpected EOF while reading closing brace");
            return SetupLoad::Damaged;
        }
        ++l;  // "}"
        ++e;
    }
    // Fewer headers than entries also counts as a Mismatch; Damaged never gets here, because it
    // returns early and leaves every parameter unchanged.
    if (result == SetupLoad::Loaded && e < m_entries.size()) {
        BSP_LOG(LogLevel_ERROR, "setup holds %zu of %zu stashed commands", e, m_entries.size());
        result = SetupLoad::Mismatch;
    }
    // Values are written in the order they were collected, so a repeated index ends with the later
    // value.
    for (const Pending& value : pending) {
        std::string text = value.value;
        // Texts are written between double quotes.
        if (value.parameter->get_type() == PVT_ASCII_CHAR && text.size() >= 2 && text.front() == '"' &&
            text.back() == '"')
            text = text.substr(1, text.size() - 2);
        value.parameter->fromString(text.c_str(), CURRENT_VAL);
    }
    return result;
}
