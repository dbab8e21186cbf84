// The data base keys: how one scalar pair of a command, parameter or choice-list
// mapping changes its record.
#pragma once

#include "scpi_yaml/scpi_yaml_command.h"

namespace scpi_yaml_detail {

// Applies key: value to the command; the key selects the first command keyword it is a
// prefix of. An unknown key is reported and ignored.
void applyCommandKey(SCPI_Command_t& command, const char* key, const char* value);

// The same for a parameter and its keywords.
void applyParameterKey(SCPI_Parameter_t& parameter, const char* key, const char* value);

// Adds the choice name: tag (the tag text should be a decimal number).
void applyChoice(SCPI_Options_t& options, const char* name, const char* value);

}  // namespace scpi_yaml_detail
