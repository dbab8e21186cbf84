/*
 * Loads the module's YAML command data base through the scpi_yaml library and renders its commands
 * as reference text. load fills a fixed-size array of command pointers and keeps only the filled
 * part, which the destructor hands back to the library. find walks the commands in data base order
 * using the parser's own matcher. parametersOf turns each parameter's type, bounds, unit and
 * default into strings. The free functions rewrite a pattern into its full header or its short
 * form, as the parser reads it.
 */
#include "module_data_base.h"

#include <cctype>

#include "scpi/scpi.h"

namespace kavri::command_reference {

namespace {

// The data base of the widest module holds about 200 commands.
constexpr uint32_t kMaxCommands = 1024;

// The buffer starts zeroed, so it reads as a string ending within its 128 bytes.
std::string boundText(const SCPI_Parameter_t& parameter, scpi_yaml_boundary_t which)
{
    char text[128] = {};
    parameter.toString(text, sizeof text, which);
    return text;
}

std::string choiceList(const SCPI_Options_t* options)
{
    std::string text;
    if (options == nullptr) return text;
    // Option indexes go to the library as uint8_t; an option with a null name is skipped, so
    // options A, null, B give "A | B".
    for (uint32_t i = 0; i < options->get_options_count(); ++i) {
        const char* name = options->get_option_name(static_cast<uint8_t>(i));
        if (name == nullptr) continue;
        if (!text.empty()) text += " | ";
        text += name;
    }
    return text;
}

// These are the numeric cases of describe's switch; only they get a range.
bool isNumeric(scpi_yaml_param_t type)
{
    switch (type) {
    case PVT_INTEGER:
    case PVT_L_INTEGER:
    case PVT_U_INTEGER:
    case PVT_UL_INTEGER:
    case PVT_FLOAT:
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        return true;
    default:
        return false;
    }
}

ParameterText describe(const SCPI_Parameter_t& parameter)
{
    ParameterText text;
    text.name = parameter.get_name() ? parameter.get_name() : "value";
    text.unit = parameter.get_units() ? parameter.get_units() : "";
    text.optional = !parameter.get_mandatory();
    const scpi_yaml_param_t type = parameter.get_type();
    switch (type) {
    case PVT_BOOLEAN:
        text.kind = "ON, OFF, 1 or 0";
        // Booleans return early, with no range, and their default reads "ON" or "OFF" rather than
        // 1 or 0.
        text.defaultValue = parameter.get_default_val().bval ? "ON" : "OFF";
        return text;
    case PVT_INTEGER:
    case PVT_L_INTEGER:
    case PVT_U_INTEGER:
    case PVT_UL_INTEGER:
        text.kind = "integer";
        break;
    case PVT_FLOAT:
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        text.kind = "number";
        break;
    case PVT_ASCII_CHAR:
        text.kind = "text";
        break;
    case PVT_CHOICE:
        text.kind = choiceList(parameter.get_options());
        // A choice with no named option still gets a kind, the plain "word".
        if (text.kind.empty()) text.kind = "word";
        break;
    default:
        // Unknown types return before any bound is read: the kind is "value", with no range and no
        // default.
        text.kind = "value";
        return text;
    }
    if (isNumeric(type)) {
        const std::string low = boundText(parameter, MIN_VAL);
        const std::string high = boundText(parameter, MAX_VAL);
        // Equal bounds give no range, while bounds 50000 and 4e+10 give "50000 to 4e+10".
        if (low != high) text.range = low + " to " + high;
    }
    text.defaultValue = boundText(parameter, DEFAULT_VAL);
    // An empty text default is written as two quote marks; it is dropped so that the reference
    // shows no default.
    if (type == PVT_ASCII_CHAR && text.defaultValue == "\"\"") text.defaultValue.clear();
    return text;
}

}  // namespace

ModuleDataBase::~ModuleDataBase()
{
    // Only the trimmed list kept by a successful load is freed; a base that was never loaded
    // passes 0 entries.
    scpi_yaml_free_command_resources(m_commands.data(), static_cast<int32_t>(m_commands.size()));
}

bool ModuleDataBase::load(const std::string& path)
{
    // The list is sized to the cap and filled with nulls so that the library can write up to
    // kMaxCommands pointers; on failure the whole list is freed, not just count entries.
    std::vector<SCPI_Command_t*> list(kMaxCommands, nullptr);
    uint32_t count = 0;
    const scpi_yaml_status_t status = scpi_yaml_load_data(path.c_str(), list.data(), kMaxCommands, &count);
    if (status != SCPI_YAML_STAT_OK) {
        scpi_yaml_free_command_resources(list.data(), static_cast<int32_t>(list.size()));
        return false;
    }
    // Trimming to count drops the unfilled null slots, so commands() holds exactly the loaded
    // entries.
    list.resize(count);
    m_commands = std::move(list);
    return true;
}

const SCPI_Command_t* ModuleDataBase::find(const std::string& header) const
{
    // Null or unnamed entries are skipped, and the first match in data base order wins, as the
    // parser's would.
    for (const SCPI_Command_t* command : m_commands) {
        const char* name = command ? command->get_name() : nullptr;
        if (name != nullptr && patternMatches(name, header)) return command;
    }
    return nullptr;
}

std::vector<ParameterText> ModuleDataBase::parametersOf(const SCPI_Command_t& command)
{
    std::vector<ParameterText> parameters;
    // The loop is bounded by both the command's own count and MAX_SCPI_PARAMS; a null slot is
    // skipped, so the list may be shorter than the count.
    for (int i = 0; i < command.m_params_counter && i < MAX_SCPI_PARAMS; ++i)
        if (const SCPI_Parameter_t* parameter = command[i]) parameters.push_back(describe(*parameter));
    return parameters;
}

std::string fullHeader(const std::string& pattern)
{
    std::string header;
    // Only the brackets are dropped and their contents kept: "[:SOURce]:FREQuency?" gives
    // ":SOURce:FREQuency?".
    for (const char c : pattern)
        if (c != '[' && c != ']') header += c;
    return header;
}

std::string shortForm(const std::string& pattern)
{
    // As the parser reads a keyword: its short form ends at its first lower-case letter, so
    // "UNUSed197" is "UNUS" and the digits after the lower-case part go with it.
    std::string text;
    // Any character other than a letter, digit or '_' resets cut, so each keyword is cut on its
    // own. For "[:SOURce]:FREQuency?", "[:" is kept, then SOUR, 'c' sets cut, 'e' is dropped, ']'
    // resets, giving "[:SOUR]:FREQ?".
    bool cut = false;
    for (const char c : pattern) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '_') {
            cut = false;
            text += c;
            continue;
        }
        if (std::islower(u)) cut = true;
        if (!cut) text += c;
    }
    return text;
}

bool patternMatches(const std::string& pattern, const std::string& header)
{
    // The header's length is passed explicitly along with its characters.
    return SCPI_Match(pattern.c_str(), header.c_str(), header.size());
}

}  // namespace kavri::command_reference
