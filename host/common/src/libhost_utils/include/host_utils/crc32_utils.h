// The standard CRC-32 (IEEE 802.3, zlib): reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, final complement. A CRC over several pieces passes the running value from
// one calculate_crc32 to the next and signs off once:
//   uint32_t crc = c->crc32_init();
//   crc = c->calculate_crc32(crc, data, size);
//   crc = c->crc32_signoff(crc);
#pragma once

#include <cstddef>
#include <cstdint>

class Crc32Utils {
public:
    // The process-wide object; its table is complete when this returns. Never null.
    static Crc32Utils* getInstance();

    uint32_t crc32_init() const { return 0xFFFFFFFFu; }
    // Continues `crc` over `size` bytes; a size of 0 or less returns `crc` unchanged.
    uint32_t calculate_crc32(uint32_t crc, const void* data, int32_t size) const;
    uint32_t crc32_signoff(uint32_t crc32) const { return ~crc32; }

    // Replaces the file with exactly `buffer_size` bytes (the old content stays when
    // that fails).
    bool saveFile(const char* filename, const void* buffer, size_t buffer_size);
    // Reads exactly `buffer_size` bytes from the start of the file.
    bool readFile(const char* filename, void* buffer, size_t buffer_size);
    // Size from the file status, -1 when it cannot be read.
    int32_t getFileSize(const char* filePath);

    Crc32Utils(const Crc32Utils&) = delete;
    Crc32Utils& operator=(const Crc32Utils&) = delete;

private:
    Crc32Utils();
    uint32_t m_crc32_table[256];
};
