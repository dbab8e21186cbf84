/*
 * Keeps one process-wide CRC lookup table, filled once by the constructor of the function-local
 * static instance, next to thin logged file helpers.
 */
#include "host_utils/crc32_utils.h"

#include "logged_file_io.h"
#include "sim_env/sim_env.h"

#include <sys/stat.h>
#include <syslog.h>

Crc32Utils* Crc32Utils::getInstance()
{
    static Crc32Utils instance;
    return &instance;
}

Crc32Utils::Crc32Utils()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // Each byte value is shifted right eight times, XORing in the reflected polynomial
        // whenever a 1 bit falls out.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        m_crc32_table[i] = c;
    }
}

uint32_t Crc32Utils::calculate_crc32(uint32_t crc, const void* data, int32_t size) const
{
    // A null buffer or a size of zero or less returns crc unchanged. No initial or final inversion
    // is applied, so callers pass the running value and can chain calls over consecutive buffers.
    if (size <= 0 || data == nullptr) return crc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < size; ++i) crc = m_crc32_table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

bool Crc32Utils::saveFile(const char* filename, const void* buffer, size_t buffer_size)
{
    return kavri::saveBufferLogged("", LOG_ERR, filename, buffer, buffer_size);
}

bool Crc32Utils::readFile(const char* filename, void* buffer, size_t buffer_size)
{
    return kavri::readBufferLogged("", LOG_ERR, filename, buffer, buffer_size);
}

int32_t Crc32Utils::getFileSize(const char* filePath)
{
    struct stat info {};
    if (filePath == nullptr || ::stat(filePath, &info) != 0) {
        kavri::syslogMirror(LOG_ERR, "Error retrieving %s size", filePath ? filePath : "(null)");
        return -1;
    }
    // Clamped: a 3 GiB file reports INT32_MAX rather than wrapping negative.
    return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}
