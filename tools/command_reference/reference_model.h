// What the command reference says about one command: the rows the writer prints, built from
// the host's command table and the module's command data base.
#pragma once

#include <string>
#include <vector>

namespace kavri::command_reference {

// One parameter as a user types it.
struct ParameterText {
    std::string name;
    std::string kind;          // "number", "integer", "ON, OFF, 1 or 0", "text", "A | B", ...
    std::string range;         // "50000 to 4e+10", or empty
    std::string unit;          // "Hz", or empty
    std::string defaultValue;  // or empty
    bool optional = false;
};

// Who answers a header sent to the host.
enum class Answerer {
    Host,           // a handler of the host, or the parser library on the host
    Module,         // forwarded to the selected module, which serves it
    ModuleUnknown,  // forwarded, but the module's data base has no such command (-113)
    ModuleDisabled  // forwarded to a command the module's data base disables (-200)
};

// One form (setting or query) of a command.
struct Form {
    bool present = false;
    Answerer answerer = Answerer::Host;
    std::vector<ParameterText> parameters;
    std::string note;
};

// A command with its setting and query forms, as one row of the reference.
struct CommandRow {
    std::string pattern;  // long form, without the trailing "?"
    Form setting;
    Form query;
    std::string shortText;  // the short-form cell, filled once every row is known
};

}  // namespace kavri::command_reference
