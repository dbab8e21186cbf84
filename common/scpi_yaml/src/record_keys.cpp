/*
 * Turns one scalar key: value pair into a change of a command, parameter or choice list. Each
 * record kind has a keyword table with one setter per keyword. applyKey scans that table in order
 * and runs the first setter whose keyword the key abbreviates. Values are converted at once, so a
 * parameter's min, max and default depend on the type already set. Choices are parsed into tagged
 * entries and handed to the list, which then owns the copied name.
 */
#include "record_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "record_util.h"

namespace scpi_yaml_detail {
namespace {

// Pairs a keyword with the setter run for it; the tables' lambdas capture nothing, so they convert
// to this function pointer.
template <typename Record>
struct KeyAction {
    const char* keyword;
    void (*apply)(Record& record, const char* value);
};

int decimal(const char* text)
{
    // Text that is not a number gives 0, and trailing characters are ignored: "12abc" gives 12.
    return static_cast<int>(strtol(text, nullptr, 10));
}

// Table order decides which keyword an abbreviated key selects.
const KeyAction<SCPI_Command_t> kCommandKeys[] = {
    {"cmd_name", [](SCPI_Command_t& c, const char* v) { c.set_name(v); }},
    {"description", [](SCPI_Command_t& c, const char* v) { c.set_description(v); }},
    {"status", [](SCPI_Command_t& c, const char* v) { c.set_status(v); }},
    {"num_params", [](SCPI_Command_t& c, const char* v) { c.set_num_params(decimal(v)); }},
    {"sr_priority", [](SCPI_Command_t& c, const char* v) { c.set_sr_priority(decimal(v)); }},
    {"type", [](SCPI_Command_t& c, const char* v) { c.set_type(v); }},
    {"has_query", [](SCPI_Command_t& c, const char* v) { c.set_has_query(v); }},
    {"callback", [](SCPI_Command_t& c, const char* v) { c.set_callback_name(v); }},
};

// `type` must come before the values, which are converted by the type held.
const KeyAction<SCPI_Parameter_t> kParameterKeys[] = {
    {"param_name", [](SCPI_Parameter_t& p, const char* v) { p.set_name(v); }},
    {"description", [](SCPI_Parameter_t& p, const char* v) { p.set_description(v); }},
    {"type", [](SCPI_Parameter_t& p, const char* v) { p.set_type(scpi_yaml_str_to_param_type(v)); }},
    {"mandatory", [](SCPI_Parameter_t& p, const char* v) { p.set_mandatory(strcmp(v, "true") == 0); }},
    {"min", [](SCPI_Parameter_t& p, const char* v) { p.fromString(v, MIN_VAL); }},
    {"max", [](SCPI_Parameter_t& p, const char* v) { p.fromString(v, MAX_VAL); }},
    {"default", [](SCPI_Parameter_t& p, const char* v) { p.fromString(v, DEFAULT_VAL); }},
    {"units", [](SCPI_Parameter_t& p, const char* v) { p.set_units(v); }},
    {"granularity", [](SCPI_Parameter_t& p, const char* v) { p.set_granularity(static_cast<float>(atof(v))); }},
};

template <typename Record, size_t N>
void applyKey(const KeyAction<Record> (&table)[N], const char* what, Record& record, const char* key, const char* value)
{
    // On a parameter, key "m" selects mandatory because it comes before min and max, so "mi" is
    // needed for min and "ma" for max; on a command, "s" selects status, not sr_priority.
    for (const KeyAction<Record>& action : table) {
        if (isPrefixOf(key, action.keyword)) {
            action.apply(record, value);
            return;
        }
    }
    printf("[WARN]: Unknown %s key (%s, %s)\n", what, key, value);
}

}  // namespace

void applyCommandKey(SCPI_Command_t& command, const char* key, const char* value)
{
    applyKey(kCommandKeys, "Command", command, key, value);
}

void applyParameterKey(SCPI_Parameter_t& parameter, const char* key, const char* value)
{
    applyKey(kParameterKeys, "Parameter", parameter, key, value);
}

void applyChoice(SCPI_Options_t& options, const char* name, const char* value)
{
    char* end = nullptr;
    // 64 bits on every machine: long is 32 bits on the boards, where strtol would clamp
    // every tag above 0x7FFFFFFF.
    const long long number = strtoll(value, &end, 10);
    // The conversion to uint32_t keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF.
    uint32_t tag = static_cast<uint32_t>(number);
    // A tag text with anything after the digits is not a number: "12" gives 12, while "12x" or
    // "FAST" reach the branch below.
    if (*end != '\0') {
        printf("[ERROR]:  Failed to convert tag = %s\n", value);
        // A choice written as NAME: NAME carries no number of its own.
        if (strncmp(name, value, 10) == 0) {
            printf("[WARN]:  Key and tag are equals = %s\n", value);
            tag = NO_TAG;
        } else {
            tag = BAD_TAG;
        }
    }
    char* copy = copyText(name);
    // add_option refuses the choice when the list already holds SCPI_MAX_OPTIONS choices or the
    // tag equals DEAD_TAG; the copy then still belongs here.
    if (options.add_option(copy, tag) != 0) {
        printf("[WARN]: Choice not added (list full or tag 0x%X): %s\n", tag, name);
        free(copy);
    }
}

}  // namespace scpi_yaml_detail
