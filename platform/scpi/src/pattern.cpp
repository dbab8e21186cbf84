/*
 * Matches received SCPI headers against command patterns. parseHeader splits a header into
 * keywords plus common, absolute and query flags. compilePattern turns a pattern string into
 * nodes, one per keyword with its short-form length, grouped into elements, where a bracketed
 * group forms one optional element. Pattern::matches then tracks, element by element, which
 * keyword counts can be reached, so that any combination of present and absent optional groups is
 * tried. Nodes and keywords point into the caller's strings, so those strings must stay alive
 * while the results are used.
 */
#include "pattern.h"

#include "scpi/scpi.h"

namespace scpi {
namespace {

bool isAlpha(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isKeywordChar(char c)
{
    return isAlpha(c) || (c >= '0' && c <= '9') || c == '_';
}
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}

// Reads one keyword at p; returns its end, or p when there is none.
const char* keywordEnd(const char* p, const char* end)
{
    // A keyword must begin with a letter; digits and '_' are accepted only after it, so "1ABC"
    // yields no keyword.
    if (p >= end || !isAlpha(*p)) return p;
    const char* q = p + 1;
    while (q < end && isKeywordChar(*q)) ++q;
    return q;
}

bool equalNoCase(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // Callers guarantee that both texts hold n characters: keywordMatchesNode first checks
        // keyword.len against the node's two lengths.
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

bool parseHeader(const char* text, size_t len, Header& out)
{
    // Every field is reset first, so a false return can leave the keywords read before the failure
    // in out.
    out.count = 0;
    out.absolute = false;
    out.common = false;
    out.query = false;
    const char* p = text;
    const char* end = text + len;
    if (p < end && *p == '*') {
        out.common = true;
        ++p;
    } else if (p < end && *p == ':') {
        out.absolute = true;
        ++p;
    }
    while (true) {
        const char* q = keywordEnd(p, end);
        // Fails on an empty keyword (as in "A::B" or a trailing ":"), on a keyword longer than
        // uint16_t can hold, or on one keyword past kMaxKeywords.
        if (q == p || q - p > 0xFFFF || out.count == kMaxKeywords) return false;
        out.keywords[out.count++] = Keyword{p, static_cast<uint16_t>(q - p)};
        p = q;
        // A common header takes exactly one keyword, so "*ESE:X" stops here and fails on the ":X"
        // that is left over.
        if (p < end && *p == ':' && !out.common) {
            ++p;
            continue;
        }
        break;
    }
    if (p < end && *p == '?') {
        out.query = true;
        ++p;
    }
    // Anything after the optional "?", such as a space or parameters, makes the header ill-formed,
    // so callers pass the header text alone.
    return p == end;
}

bool keywordMatchesNode(const Keyword& keyword, const Pattern::Node& node)
{
    // Only the exact short or long form is accepted: for the node "FREQuency" (len 9, shortLen 4),
    // "freq" and "FREQUENCY" match but "FREQU" does not.
    if (keyword.len != node.len && keyword.len != node.shortLen) return false;
    return equalNoCase(keyword.text, node.text, keyword.len);
}

bool Pattern::matches(const Keyword* keywords, int count, bool isQuery, bool isCommon) const
{
    if (!valid || isQuery != query || isCommon != common || count < minKeywords || count > maxKeywords) return false;
    // Bit i set: some way of matching the elements so far consumes exactly i keywords.
    uint64_t reach = 1;
    // Example: ":OUTPut[:STATe]" has a required OUTPut and an optional STATe. For "OUTP" reach
    // goes {0} → {1} → {1}; for "OUTP:STAT" it goes {0} → {1} → {1,2}. count never exceeds 16
    // nodes, so every shift stays inside 64 bits.
    for (int e = 0; e < elementCount && reach != 0; ++e) {
        const Element& element = elements[e];
        // A skipped optional element keeps every reachable position. A required element keeps only
        // the positions it extends.
        uint64_t next = element.optional ? reach : 0;
        for (int i = 0; i + element.count <= count; ++i) {
            if ((reach & (uint64_t{1} << i)) == 0) continue;
            bool all = true;
            for (int k = 0; k < element.count && all; ++k) {
                all = keywordMatchesNode(keywords[i + k], nodes[element.first + k]);
            }
            if (all) next |= uint64_t{1} << (i + element.count);
        }
        reach = next;
    }
    return (reach & (uint64_t{1} << count)) != 0;
}

Pattern compilePattern(const char* text)
{
    Pattern pattern;
    // A null pattern gives the default Pattern, whose valid is false.
    if (text == nullptr) return pattern;
    const char* p = text;
    const char* end = p;
    while (*end != '\0') ++end;

    auto addNode = [&pattern](const char* from, const char* to) {
        if (pattern.nodeCount == kMaxPatternNodes || to - from > 0xFFFF) return false;
        uint16_t shortLen = 0;
        while (from + shortLen < to && !isLower(from[shortLen])) ++shortLen;
        if (shortLen == 0) shortLen = static_cast<uint16_t>(to - from);
        pattern.nodes[pattern.nodeCount++] = Pattern::Node{from, static_cast<uint16_t>(to - from), shortLen};
        return true;
    };

    // A common pattern holds exactly one keyword and no groups; anything after it other than "?"
    // leaves valid false.
    if (p < end && *p == '*') {
        pattern.common = true;
        const char* q = keywordEnd(p + 1, end);
        if (q == p + 1 || !addNode(p + 1, q)) return pattern;
        pattern.elements[pattern.elementCount++] = Pattern::Element{0, 1, false};
        p = q;
    } else {
        while (p < end && *p != '?') {
            // A bracket holds one or more colon-separated keywords that form a single element, so
            // "[:A:B]" is present or absent as a whole.
            const bool optional = *p == '[';
            if (optional) ++p;
            const uint8_t first = pattern.nodeCount;
            do {
                // A ':' before a keyword is skipped when present, so "SOUR:FREQ" and ":SOUR:FREQ"
                // compile alike.
                if (p < end && *p == ':') ++p;
                const char* q = keywordEnd(p, end);
                if (q == p || !addNode(p, q)) return pattern;
                p = q;
            } while (optional && p < end && *p == ':');
            if (optional) {
                if (p >= end || *p != ']') return pattern;
                ++p;
            }
            if (pattern.elementCount == kMaxPatternNodes) return pattern;
            pattern.elements[pattern.elementCount++] =
                Pattern::Element{first, static_cast<uint8_t>(pattern.nodeCount - first), optional};
        }
    }
    if (p < end && *p == '?') {
        pattern.query = true;
        ++p;
    }
    // Early returns above skip this line and leave valid false. A text that is only "?" has no
    // element and is invalid too.
    pattern.valid = p == end && pattern.elementCount > 0;
    for (int e = 0; e < pattern.elementCount; ++e) {
        // For ":OUTPut[:STATe]" this gives minKeywords 1 and maxKeywords 2.
        if (!pattern.elements[e].optional) pattern.minKeywords += pattern.elements[e].count;
    }
    pattern.maxKeywords = pattern.nodeCount;
    return pattern;
}

}  // namespace scpi

extern "C" scpi_bool_t SCPI_Match(const char* pattern, const char* header, size_t len)
{
    if (pattern == nullptr || header == nullptr) return false;
    scpi::Header parsed;
    if (!scpi::parseHeader(header, len, parsed)) return false;
    // The pattern is compiled again on every call. The header's absolute flag plays no part in the
    // match.
    const scpi::Pattern compiled = scpi::compilePattern(pattern);
    return compiled.matches(parsed.keywords, parsed.count, parsed.query, parsed.common);
}
