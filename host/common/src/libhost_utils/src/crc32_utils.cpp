#include "host_utils/crc32_utils.h"

#include "host_utils/file_io.h"
#include "logged_save.h"
#include "kavri/sim_env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

Crc32Utils* Crc32Utils::getInstance()
{
    static Crc32Utils instance;
    return &instance;
}

Crc32Utils::Crc32Utils()
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        m_crc32_table[i] = c;
    }
}

uint32_t Crc32Utils::calculate_crc32(uint32_t crc, const void* data, int32_t size) const
{
    if (size <= 0 || data == nullptr)
        return crc;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t i = 0; i < size; ++i)
        crc = m_crc32_table[(crc ^ bytes[i]) & 0xFFu] ^ (crc >> 8);
    return crc;
}

bool Crc32Utils::saveFile(const char* filename, const void* buffer, size_t buffer_size)
{
    return kavri::saveBufferLogged("Crc32Utils::saveFile", LOG_ERR, filename, buffer, buffer_size);
}

bool Crc32Utils::readFile(const char* filename, void* buffer, size_t buffer_size)
{
    const int fd = filename ? ::open(filename, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        kavri::syslogMirror(LOG_ERR, "[Crc32Utils::readFile] Failed to open %s file\n", filename ? filename : "(null)");
        return false;
    }
    const size_t done = kavri::readFully(fd, buffer, buffer_size);
    ::close(fd);
    if (done != buffer_size) {
        kavri::syslogMirror(LOG_ERR, "[Crc32Utils::readFile] Failed to read buffer from file\n");
        return false;
    }
    return true;
}

int32_t Crc32Utils::getFileSize(const char* filePath)
{
    struct stat info {};
    if (filePath == nullptr || ::stat(filePath, &info) != 0) {
        kavri::syslogMirror(LOG_ERR, "[Crc32Utils::getFileSize] Error retrieving %s size", filePath ? filePath : "(null)");
        return -1;
    }
    return info.st_size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(info.st_size);
}
