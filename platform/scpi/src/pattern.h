// Command patterns and headers in SCPI keyword notation: upper-case letters form the short
// form, the whole keyword is the long form, "[...]" may be left out, a leading ":" is optional,
// "*" starts a common command and a trailing "?" makes the query form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scpi {

constexpr int kMaxKeywords = 24;  // per header, relative path included
constexpr int kMaxPatternNodes = 16;

struct Keyword {  // left uninitialised in arrays: headers are parsed per command
    const char* text;
    uint16_t len;
};

// A header as it stood in a message.
struct Header {
    Keyword keywords[kMaxKeywords];
    int count = 0;
    bool absolute = false;  // leading ":"
    bool common = false;    // "*..."
    bool query = false;
};

// Parses a header; false when it is not a well-formed header.
bool parseHeader(const char* text, size_t len, Header& out);

// A compiled pattern. Node texts point into the pattern text, which must outlive it.
struct Pattern {
    struct Node {
        const char* text;
        uint16_t len;
        uint16_t shortLen;
    };
    struct Element {  // one keyword, or a bracketed group that is present or absent as a whole
        uint8_t first;
        uint8_t count;
        bool optional;
    };
    Node nodes[kMaxPatternNodes];
    Element elements[kMaxPatternNodes];
    uint8_t nodeCount = 0;
    uint8_t elementCount = 0;
    uint8_t minKeywords = 0;  // keywords of a matching header: all optional parts left out
    uint8_t maxKeywords = 0;  // ... and all present
    bool query = false;
    bool common = false;
    bool valid = false;

    // Whether the keywords (already resolved against the current path) match this pattern.
    bool matches(const Keyword* keywords, int count, bool isQuery, bool isCommon) const;
};

// Compiles a pattern; an ill-formed pattern gives valid == false and matches nothing.
Pattern compilePattern(const char* text);

bool keywordMatchesNode(const Keyword& keyword, const Pattern::Node& node);

inline char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace scpi
