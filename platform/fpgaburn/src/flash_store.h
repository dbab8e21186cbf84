// The simulated configuration flash: an image file and the record of the last completed load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fpgaburn {

class FlashStore {
public:
    static std::string imagePath();
    static std::string recordPath();

    // Empties the flash and removes the record.
    static bool erase();
    static bool write(uint64_t offset, const uint8_t* data, uint64_t len);
    // Reads up to len bytes from offset (fewer at the end of the flash).
    static bool read(uint64_t offset, uint64_t len, std::vector<uint8_t>& out);
    // Bytes in the flash; -1 when it was never written.
    static long long size();

    static bool writeRecord(uint32_t len, uint32_t crc);
    static bool readRecord(uint32_t& len, uint32_t& crc);
};

}  // namespace fpgaburn
