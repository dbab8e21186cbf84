/*
 * Implements the command record, which owns its texts and up to MAX_SCPI_PARAMS parameter records
 * and frees them all in its destructor. The text setters take keyword texts from the loader.
 * add_parameter accepts parameters only up to the count set by set_num_params, so that count must
 * be set first. Getters report through an optional status pointer, and the printing walks the
 * command and each parameter it holds.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record_util.h"
#include "scpi_yaml/scpi_yaml_command.h"

using scpi_yaml_detail::isPrefixOf;
using scpi_yaml_detail::printable;
using scpi_yaml_detail::replaceText;
using scpi_yaml_detail::setStatus;

namespace {

// Returns the value unchanged and marks the optional status as OK; the getters that cannot fail
// use it.
template <typename T>
T withOk(T value, scpi_yaml_status_t* status)
{
    setStatus(status, SCPI_YAML_STAT_OK);
    return value;
}

const char* textOrError(const char* text, scpi_yaml_status_t* status)
{
    setStatus(status, text != nullptr ? SCPI_YAML_STAT_OK : SCPI_YAML_STAT_ERR);
    return text;
}

// Replaces a text field; a null text is refused with the given warning.
int setRequiredText(char*& field, const char* text, const char* warning)
{
    if (text == nullptr) {
        printf("%s\n", warning);
        return 1;
    }
    // A null text never reaches replaceText here, so an existing text is replaced but never
    // cleared.
    replaceText(field, text);
    return 0;
}

// A null text for a keyword field is refused with "Wrong <field>".
bool isMissing(const char* text, const char* field)
{
    if (text != nullptr) {
        return false;
    }
    printf("[WARN]: Wrong %s - '%s'\n", field, printable(text));
    return true;
}

// Any number outside the three listed kinds prints as query, such as 7 stored through
// set_type(int).
const char* kindName(int type)
{
    switch (type) {
    case SCPI_CMD:
        return "command";
    case SCPI_CMD_QUERY:
        return "cmd_query";
    case SCPI_STD:
        return "std";
    default:
        return "query";
    }
}

}  // namespace

SCPI_Command_t::SCPI_Command_t()
    : m_name(nullptr), m_description(nullptr), m_type(SCPI_CMD), m_status(true), m_num_params(0), m_has_query(true),
      m_callback_name(nullptr), m_callback_func(nullptr), m_parameters{}, m_params_counter(0), m_sr_priority(0)
{}

SCPI_Command_t::~SCPI_Command_t()
{
    free(m_name);
    free(m_description);
    free(m_callback_name);
    // Deleting a null slot does nothing, so all MAX_SCPI_PARAMS slots are walked whatever
    // m_params_counter holds.
    for (SCPI_Parameter_t*& parameter : m_parameters) {
        delete parameter;
        parameter = nullptr;
    }
}

const char* SCPI_Command_t::get_name(scpi_yaml_status_t* status) const
{
    return textOrError(m_name, status);
}

const char* SCPI_Command_t::get_description(scpi_yaml_status_t* status) const
{
    return textOrError(m_description, status);
}

const char* SCPI_Command_t::get_callback_name(scpi_yaml_status_t* status) const
{
    return textOrError(m_callback_name, status);
}

int SCPI_Command_t::get_type(scpi_yaml_status_t* status) const
{
    return withOk<int>(m_type, status);
}

bool SCPI_Command_t::get_status(scpi_yaml_status_t* status) const
{
    return withOk<bool>(m_status, status);
}

int SCPI_Command_t::get_num_params(scpi_yaml_status_t* status) const
{
    return withOk<int>(m_num_params, status);
}

bool SCPI_Command_t::get_has_query(scpi_yaml_status_t* status) const
{
    return withOk<bool>(m_has_query, status);
}

int SCPI_Command_t::get_sr_priority(scpi_yaml_status_t* status) const
{
    return withOk<int>(m_sr_priority, status);
}

int SCPI_Command_t::set_name(const char* name)
{
    return setRequiredText(m_name, name, "[WARN]: Command name is NULL");
}

int SCPI_Command_t::set_description(const char* description)
{
    return setRequiredText(m_description, description, "[WARN]: Command description is NULL");
}

int SCPI_Command_t::set_callback_name(const char* name)
{
    return setRequiredText(m_callback_name, name, "[WARN]: Name of Callback function is NULL");
}

int SCPI_Command_t::set_type(int type)
{
    m_type = type;
    return 0;
}

int SCPI_Command_t::set_type(const char* type)
{
    if (isMissing(type, "type")) {
        return 1;
    }
    // Each word is compared over its full length, so abbreviations fall through to a query:
    // "COMMAND_X" gives SCPI_CMD, while "CMD" gives SCPI_QUERY.
    if (strncmp(type, "COMMAND", 7) == 0 || strncmp(type, "command", 7) == 0) {
        m_type = SCPI_CMD;
    } else if (strncmp(type, "CMD_QUERY", 9) == 0 || strncmp(type, "cmd_query", 9) == 0) {
        m_type = SCPI_CMD_QUERY;
    } else if (strncmp(type, "STD", 3) == 0 || strncmp(type, "std", 3) == 0) {
        m_type = SCPI_STD;
    } else {
        m_type = SCPI_QUERY;
    }
    return 0;
}

int SCPI_Command_t::set_status(bool enabled)
{
    m_status = enabled;
    return 0;
}

int SCPI_Command_t::set_status(const char* status)
{
    if (isMissing(status, "status")) {
        return 1;
    }
    // Unlike set_type, abbreviations count here: "EN" or "ena" enables, while "DISABLE" or "on"
    // disables.
    m_status = isPrefixOf(status, "ENABLE") || isPrefixOf(status, "enable");
    return 0;
}

int SCPI_Command_t::set_num_params(int count)
{
    if (count < 0) {
        printf("[WARN]: Wrong number of parameters\n");
        return 1;
    }
    // Only the low 8 bits are kept, so 300 stores 44; this count is the limit that add_parameter
    // checks.
    m_num_params = static_cast<uint8_t>(count & 0xFF);
    return 0;
}

int SCPI_Command_t::set_has_query(bool has_query)
{
    m_has_query = has_query;
    return 0;
}

int SCPI_Command_t::set_has_query(const char* has_query)
{
    if (isMissing(has_query, "has_query")) {
        return 1;
    }
    // "t" and "true" give true; "yes" or "TRUE" give false.
    m_has_query = isPrefixOf(has_query, "true");
    return 0;
}

int SCPI_Command_t::set_callback_func(scpi_yaml_callback_func_t func)
{
    if (func == nullptr) {
        return 1;
    }
    // A null callback is refused without a warning and leaves the bound function unchanged.
    m_callback_func = func;
    return 0;
}

int SCPI_Command_t::set_sr_priority(int priority)
{
    // -1 is stored as 255, and 260 as 4.
    m_sr_priority = static_cast<uint8_t>(priority & 0xFF);
    return 0;
}

int SCPI_Command_t::add_parameter(SCPI_Parameter_t* parameter)
{
    if (parameter == nullptr) {
        printf("[WARN]: Parameter is NULL\n");
        return 1;
    }
    // m_num_params starts at 0, so every parameter is refused until set_num_params has run; a
    // declared count above MAX_SCPI_PARAMS still holds at most that many.
    if (m_params_counter >= m_num_params || m_params_counter >= MAX_SCPI_PARAMS) {
        printf("[WARN]: Number of parameters exceeded\n");
        return 1;
    }
    // Parameters fill the slots in the order they are added; from here the command owns them and
    // deletes them in its destructor.
    m_parameters[m_params_counter++] = parameter;
    return 0;
}

int SCPI_Command_t::checkedIndex(int i) const
{
    if (i < 0 || i >= MAX_SCPI_PARAMS) {
        printf("[WARN]: Parameter index out of range: %d\n", i);
        // Because of this fallback to slot 0, a write through the non-const operator[] with a bad
        // index lands in slot 0.
        return 0;
    }
    return i;
}

SCPI_Parameter_t*& SCPI_Command_t::operator[](int i)
{
    return m_parameters[checkedIndex(i)];
}

SCPI_Parameter_t* const& SCPI_Command_t::operator[](int i) const
{
    return m_parameters[checkedIndex(i)];
}

void SCPI_Command_t::print_command_info(const SCPI_Command_t* other) const
{
    const SCPI_Command_t& command = other != nullptr ? *other : *this;
    printf("--- Start: Command Info ---\n");
    printf("name = \"%s\"\n", printable(command.m_name));
    printf("description = \"%s\"\n", printable(command.m_description));
    printf("type = %s\n", kindName(command.m_type));
    printf("status = %s\n", command.m_status ? "enabled" : "disabled");
    printf("callback function = %s\n", printable(command.m_callback_name));
    printf("has query = %s\n", command.m_has_query ? "true" : "false");
    printf("number of parameters = %d\n", command.m_num_params);
    printf("sr_priority = %d\n", command.m_sr_priority);
    // Walks every slot rather than the first m_params_counter, skipping the empty ones.
    for (const SCPI_Parameter_t* parameter : command.m_parameters) {
        if (parameter != nullptr) {
            parameter->print_parameter_info();
        }
    }
    printf("--- End: Command Info ---\n\n");
}
