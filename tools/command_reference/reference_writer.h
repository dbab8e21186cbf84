// Writes the command reference (Markdown) from the host's command table and the module's
// command data base.
#pragma once

#include <string>

#include "module_data_base.h"
#include "scpi/scpi.h"

namespace kavri::command_reference {

// The whole document; false with `error` set when the host's table holds a command the
// generator cannot describe (a host setting without its parameter entry).
bool writeReference(const scpi_command_t* hostTable, const ModuleDataBase& module, std::string& document,
                    std::string& error);

}  // namespace kavri::command_reference
