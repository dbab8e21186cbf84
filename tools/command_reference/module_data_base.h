// The module's command data base, loaded with the data base library, and the lookups the
// reference needs: the entry that serves a header, and a parameter as a user reads it.
#pragma once

#include <string>
#include <vector>

#include "reference_model.h"
#include "scpi_yaml/scpi_yaml.h"

namespace kavri::command_reference {

class ModuleDataBase {
public:
    ModuleDataBase() = default;
    ~ModuleDataBase();
    ModuleDataBase(const ModuleDataBase&) = delete;
    ModuleDataBase& operator=(const ModuleDataBase&) = delete;

    // False when the file cannot be read as a data base.
    bool load(const std::string& path);

    const std::vector<SCPI_Command_t*>& commands() const { return m_commands; }

    // The entry the module's parser would run for the header (its first match), or null.
    const SCPI_Command_t* find(const std::string& header) const;

    static std::vector<ParameterText> parametersOf(const SCPI_Command_t& command);

private:
    std::vector<SCPI_Command_t*> m_commands;
};

// The pattern's longest header: every optional keyword written out, e.g. ":SOURce:FREQuency?"
// for "[:SOURce]:FREQuency?".
std::string fullHeader(const std::string& pattern);
// The pattern with each keyword cut to its short form as the parser takes it: "[:SOUR]:FREQ?"
// for "[:SOURce]:FREQuency?"; a keyword's short form ends at its first lower-case letter.
std::string shortForm(const std::string& pattern);
// Whether the pattern accepts the header, as the parser matches it.
bool patternMatches(const std::string& pattern, const std::string& header);

}  // namespace kavri::command_reference
