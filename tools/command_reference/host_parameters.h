// The parameters of the commands the host answers itself, as its handlers read them (the host
// has no data base for them). Every local handler of the host's command table that takes a
// parameter must have its entry here: the generator stops when one is missing.
#pragma once

#include <string>
#include <vector>

#include "reference_model.h"

namespace kavri::command_reference {

struct HostCommandText {
    const char* pattern;  // as in the host's command table
    std::vector<ParameterText> parameters;
    const char* note;  // what a user must know beyond the parameters, or ""
};

// The entry for a pattern of the host's table, or null.
const HostCommandText* hostCommandText(const std::string& pattern);

}  // namespace kavri::command_reference
