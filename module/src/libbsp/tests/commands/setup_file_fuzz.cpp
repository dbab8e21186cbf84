// Setup files as they may be found on a module: any bytes go through the setup-file reader
// of the stash, and the stash must then still write and recall-format its values.
#include "bsp/stash_table.h"

#include "logger.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Builds a parameter whose default is parsed from text. The pointer is handed to a command and
// released with the list in the Fixture destructor.
SCPI_Parameter_t* parameter(const char* name, scpi_yaml_param_t type, const char* value)
{
    auto* p = new SCPI_Parameter_t();
    p->set_name(name);
    p->set_type(type);
    p->fromString(value, DEFAULT_VAL);
    return p;
}

// num_params is set from the initializer count, so it always agrees with the parameters actually
// added.
SCPI_Command_t* command(const char* name, int priority, std::initializer_list<SCPI_Parameter_t*> parameters)
{
    auto* c = new SCPI_Command_t();
    c->set_name(name);
    c->set_sr_priority(priority);
    c->set_num_params(static_cast<int>(parameters.size()));
    for (SCPI_Parameter_t* p : parameters) c->add_parameter(p);
    return c;
}

// Six commands cover unsigned, double, float, boolean, choice, text, signed and long parameters
// across PRI_FIRST, PRI_SECOND and PRI_NONE. :E, with PRI_NONE, is a command the table is given
// but that carries no priority.
struct Fixture {
    SCPI_Command_t* list[6] = {};
    StashTable table;

    Fixture()
    {
        logger_initConsoleLogger(nullptr);
        list[0] = command(":A", PRI_FIRST, {parameter("u", PVT_U_INTEGER, "3")});
        list[1] = command(":B", PRI_FIRST, {parameter("d", PVT_DOUBLEFLOAT, "1e9"), parameter("f", PVT_FLOAT, "-1.5")});
        list[2] = command(":C", PRI_SECOND, {parameter("b", PVT_BOOLEAN, "1")});
        auto* choice = parameter("c", PVT_CHOICE, "BUS");
        auto* options = new SCPI_Options_t();
        // The option name is duplicated with strdup, so the options object gets a heap copy rather
        // than a string literal.
        options->add_option(strdup("BUS"), 2);
        choice->add_options(options);
        list[3] = command(":D", PRI_SECOND, {choice, parameter("t", PVT_ASCII_CHAR, "x")});
        list[4] = command(":E", PRI_NONE, {parameter("i", PVT_INTEGER, "-4")});
        list[5] = command(":F", PRI_FIRST, {parameter("l", PVT_UL_INTEGER, "5")});
    }
    ~Fixture() { scpi_yaml_free_command_resources(list, 6); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fixture is static and built once for all inputs. The table is built again against the
    // same command list at every call.
    static Fixture fixture;
    fixture.table.build(fixture.list, 6);
    const std::string text(reinterpret_cast<const char*>(data), size);
    fixture.table.loadText(text);
    std::string written = fixture.table.dumpText();
    for (const ParameterInfo& entry : fixture.table.entries()) {
        const std::string parameters = StashTable::parameterText(entry);
        // Any single entry's parameter text longer than 255 bytes traps, which the fuzzer records
        // as a crashing input.
        if (parameters.size() > 255) __builtin_trap();
    }
    // What the stash writes, it reads back unchanged.
    fixture.table.loadText(written);
    // Round trip: the text the stash wrote, loaded back, must dump to identical text. Otherwise
    // the input traps.
    if (fixture.table.dumpText() != written) __builtin_trap();
    return 0;
}
