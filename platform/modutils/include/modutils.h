// Module utilities: the system's CRC-32 and small file helpers.
//
// CRC-32 is the standard one (reflected polynomial 0xEDB88320): start with crc32_init(), feed
// the bytes with calculate_crc32 (any number of pieces), finish with crc32_signoff().
// "123456789" gives 0xCBF43926.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Utils {
public:
    static Utils* getInstance();

    uint32_t crc32_init() const { return 0xFFFFFFFFu; }
    uint32_t calculate_crc32(uint32_t crc, const void* data, size_t len) const;
    uint32_t crc32_signoff(uint32_t crc) const { return crc ^ 0xFFFFFFFFu; }

    // Size of a regular file; negative when it cannot be read (missing, a folder, ...).
    long getFileSize(const std::string& path) const;

    // Reads at most `size` bytes from the start of the file into buf: the count read, or
    // negative when the file cannot be opened or read.
    long readFile(const std::string& path, void* buf, size_t size) const;

    // Writes a hex trace of a received block to the log at trace level (the first bytes only).
    void log_buffer_trace(const void* data, size_t len) const;

private:
    Utils() = default;
};
