/*
 * Reads calibration information lines from a stream into a CalibInfo and marks which of the three
 * kinds were found.
 */
#include "controller/calib_info.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kMaxInfoLine = 127;

// The rest of a line after `prefix`, cut at the first CR or LF; false when it does not begin so.
bool valueAfter(const std::string& line, const char* prefix, std::string& value)
{
    const size_t length = std::strlen(prefix);
    if (line.compare(0, length, prefix) != 0) return false;
    value = line.substr(length);
    // getline already drops the LF, so this mainly trims a CR left over from CRLF text.
    value = value.substr(0, value.find_first_of("\r\n"));
    return true;
}
}  // namespace

CalibInfo parseCalibInfo(std::istream& in)
{
    CalibInfo info;
    std::string line;
    while (std::getline(in, line)) {
        // Long lines are cut before matching, so a value keeps only what fits after its prefix.
        if (line.size() > kMaxInfoLine) line.resize(kMaxInfoLine);
        std::string value;
        if (valueAfter(line, "Time: ", value)) {
            info.hasTime = true;
            info.time = value;
        } else if (valueAfter(line, "CRC32: ", value)) {
            unsigned int crc = 0;
            // CRC text that is not hexadecimal leaves hasCrc32 and any earlier valid CRC
            // unchanged.
            if (std::sscanf(value.c_str(), "%x", &crc) == 1) {
                info.hasCrc32 = true;
                info.crc32 = crc;
            }
        } else if (valueAfter(line, "Device: ", value)) {
            info.hasDevice = true;
            info.device = value;
        }
    }
    return info;
}
