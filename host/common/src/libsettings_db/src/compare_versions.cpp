/*
 * Orders two dotted version texts: each is parsed into three numbers and the first pair that
 * differs decides, giving 1 when the first text is newer, -1 when it is older and 0 when all three
 * match.
 */
#include "datakavri/datakavri.h"

#include <cstdlib>

namespace {

struct Version {
    long long part[3] = {0, 0, 0};
};

// Up to three decimal numbers separated by dots; missing numbers count as 0.
Version parseVersion(const char* text)
{
    Version version;
    const char* cursor = text;
    for (int i = 0; cursor != nullptr && i < 3; ++i) {
        char* end = nullptr;
        const long long number = std::strtoll(cursor, &end, 10);
        if (end == cursor) break;
        version.part[i] = number;
        // Parsing stops after a number with no dot behind it, so "2.5x.9" reads as 2.5.0, and
        // "1.2" equals "1.2.0"; a null text reads as 0.0.0.
        cursor = (*end == '.') ? end + 1 : nullptr;
    }
    return version;
}

}  // namespace

int compare_versions(const char* first, const char* second)
{
    const Version a = parseVersion(first);
    const Version b = parseVersion(second);
    for (int i = 0; i < 3; ++i) {
        if (a.part[i] != b.part[i]) return a.part[i] > b.part[i] ? 1 : -1;
    }
    return 0;
}
