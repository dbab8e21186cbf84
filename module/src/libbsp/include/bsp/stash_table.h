// The entries of the parameter stash and the text of a setup file, without file access, so
// the stash and the setup-file reader can be used and tested on their own.
//
// Setup file: one block per entry in stash order,
//     <position>#<pattern>#<parameter count>
//     {
//     <index>#<parameter name>#<type number>#<value>      (one line per parameter)
//     }
// Values are written as the data base writes them, except that doubles keep 17 and floats
// 9 significant digits, so a stored value reads back exactly.
#pragma once

#include "scpi_yaml/scpi_yaml.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One stashed command: copies of its parameters holding their current values.
struct ParameterInfo {
    std::unique_ptr<SCPI_Parameter_t> parameters[MAX_SCPI_PARAMS];
    uint32_t pramsNo = 0;
    std::string cmdPattern;  // at most 255 characters
    int cmd_idx = -1;        // data base position
};

// How a setup text matched the stash.
enum class SetupLoad {
    Loaded,    // every entry read
    Mismatch,  // the text stops matching the stash (other position, other count, fewer or
               // more blocks); the values before that point were taken
    Damaged,   // cut inside a block; nothing was taken
};

class StashTable {
public:
    // Empties the table and adds, for priority first and then second, every enabled command
    // of the list with at least one parameter, in list order; each copy and the data base
    // parameter itself get the default as current value. Then every setting command without
    // priority gets its parameters' current values back to their defaults.
    void build(SCPI_Command_t* const* commands, uint32_t count);
    void clear() { m_entries.clear(); }

    const std::vector<ParameterInfo>& entries() const { return m_entries; }
    ParameterInfo* find(uint32_t position);

    // The setup-file text of the table.
    std::string dumpText() const;
    // Reads a setup-file text into the current values (see SetupLoad).
    SetupLoad loadText(const std::string& text);

    // The text of a value as the stash writes it (setup file and recall).
    static std::string valueText(const SCPI_Parameter_t& parameter);
    // The parameters of an entry as a command's parameter text: values joined by ",", kept
    // under 256 bytes.
    static std::string parameterText(const ParameterInfo& entry);

private:
    void addEntry(const SCPI_Command_t& command, uint32_t position);

    std::vector<ParameterInfo> m_entries;
};
