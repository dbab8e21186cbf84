#include "command_table.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace scpi {

const CommandTable& CommandTable::forCommands(const scpi_command_t* commands)
{
    // Never destroyed: static contexts may still use their table while the process exits.
    static std::mutex& mutex = *new std::mutex;
    static auto& tables = *new std::vector<std::unique_ptr<CommandTable>>;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& table : tables) {
        if (table->samePatterns(commands)) return *table;
    }
    tables.push_back(std::make_unique<CommandTable>(commands));
    return *tables.back();
}

CommandTable::CommandTable(const scpi_command_t* commands)
{
    size_t count = 0;
    while (commands != nullptr && commands[count].pattern != nullptr) ++count;
    for (size_t i = 0; i < count; ++i) {
        m_offsets.push_back(m_text.size());
        m_text.append(commands[i].pattern);
        m_text.push_back('\0');
    }
    // Node texts point into m_text, which no longer changes from here on.
    m_patterns.reserve(count);
    for (size_t i = 0; i < count; ++i) m_patterns.push_back(compilePattern(m_text.c_str() + m_offsets[i]));

    // At most two keys per node: keep the index at most half full so probing always ends.
    size_t maxKeys = 0;
    for (const Pattern& pattern : m_patterns) maxKeys += 2u * pattern.nodeCount;
    size_t slots = 64;
    while (slots < 2 * maxKeys) slots *= 2;
    m_slots.assign(slots, -1);
    for (size_t i = 0; i < count; ++i) {
        const Pattern& pattern = m_patterns[i];
        if (!pattern.valid) continue;
        // The header's last keyword is the last node of an element from the last mandatory
        // element on (the elements after it may all be left out).
        int from = pattern.elementCount - 1;
        while (from > 0 && pattern.elements[from].optional) --from;
        for (int e = from; e < pattern.elementCount; ++e) {
            const Pattern::Element& element = pattern.elements[e];
            const Pattern::Node& node = pattern.nodes[element.first + element.count - 1];
            addKey(node.text, node.len, static_cast<uint32_t>(i));
            if (node.shortLen != node.len) addKey(node.text, node.shortLen, static_cast<uint32_t>(i));
        }
    }
}

bool CommandTable::samePatterns(const scpi_command_t* commands) const
{
    size_t i = 0;
    for (; commands != nullptr && commands[i].pattern != nullptr; ++i) {
        if (i >= m_offsets.size() || std::strcmp(commands[i].pattern, m_text.c_str() + m_offsets[i]) != 0) {
            return false;
        }
    }
    return i == m_offsets.size();
}

uint32_t CommandTable::hash(const char* text, size_t len)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < len; ++i) {
        h ^= static_cast<unsigned char>(upper(text[i]));
        h *= 16777619u;
    }
    return h;
}

int CommandTable::lookup(const Keyword& keyword) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t s = hash(keyword.text, keyword.len) & mask;; s = (s + 1) & mask) {
        const int32_t k = m_slots[s];
        if (k < 0) return -1;
        const std::string& key = m_keys[static_cast<size_t>(k)];
        if (key.size() == keyword.len) {
            size_t j = 0;
            while (j < key.size() && upper(keyword.text[j]) == key[j]) ++j;
            if (j == key.size()) return k;
        }
    }
}

void CommandTable::addKey(const char* text, size_t len, uint32_t entry)
{
    Keyword keyword{text, static_cast<uint16_t>(len)};
    int k = lookup(keyword);
    if (k < 0) {
        std::string key(text, len);
        for (char& c : key) c = upper(c);
        k = static_cast<int>(m_keys.size());
        m_keys.push_back(std::move(key));
        m_entries.emplace_back();
        const size_t mask = m_slots.size() - 1;
        size_t s = hash(text, len) & mask;
        while (m_slots[s] >= 0) s = (s + 1) & mask;
        m_slots[s] = k;
    }
    std::vector<uint32_t>& entries = m_entries[static_cast<size_t>(k)];
    // Entries arrive in table order; a pattern may add the same key twice.
    if (entries.empty() || entries.back() != entry) entries.push_back(entry);
}

int CommandTable::find(const Keyword* keywords, int count, bool query, bool common) const
{
    if (count <= 0) return -1;
    const int k = lookup(keywords[count - 1]);
    if (k < 0) return -1;
    for (uint32_t entry : m_entries[static_cast<size_t>(k)]) {
        if (m_patterns[entry].matches(keywords, count, query, common)) return static_cast<int>(entry);
    }
    return -1;
}

}  // namespace scpi
