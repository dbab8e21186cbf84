// The compiled form of a command table: every pattern parsed once and an index from each
// keyword a header can end with to the entries that may match, so dispatch compares a header
// with a handful of patterns instead of all of them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pattern.h"
#include "scpi/scpi.h"

namespace scpi {

class CommandTable {
public:
    // The compiled form of a table, built on first use and kept for the life of the process
    // (contexts keep pointing at it; tables with the same patterns share one).
    static const CommandTable& forCommands(const scpi_command_t* commands);

    explicit CommandTable(const scpi_command_t* commands);

    // Index of the first entry in table order that matches, or -1.
    int find(const Keyword* keywords, int count, bool query, bool common) const;

private:
    bool samePatterns(const scpi_command_t* commands) const;
    void addKey(const char* text, size_t len, uint32_t entry);
    int lookup(const Keyword& keyword) const;  // slot index of the key, or -1
    static uint32_t hash(const char* text, size_t len);

    std::string m_text;             // every pattern, each followed by a terminator
    std::vector<size_t> m_offsets;  // where each pattern starts in m_text
    std::vector<Pattern> m_patterns;

    std::vector<std::string> m_keys;               // upper-case keywords a header may end with
    std::vector<std::vector<uint32_t>> m_entries;  // per key, matching candidates in table order
    std::vector<int32_t> m_slots;                  // open addressing over m_keys, -1 = free
};

}  // namespace scpi
