#include "logged_file_io.h"

#include "host_utils/atomic_file.h"
#include "host_utils/file_io.h"
#include "kavri/sim_env.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kavri {

namespace {
const char* shown(const char* text)
{
    return text ? text : "(null)";
}
}  // namespace

bool readBufferLogged(const char* operation, int priority, const char* filename, void* buffer, size_t size)
{
    const int fd = (filename && (buffer || size == 0)) ? ::open(filename, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) {
        syslogMirror(priority, "[%s] Failed to open %s file", operation, shown(filename));
        return false;
    }
    const size_t got = readFully(fd, buffer, size);
    ::close(fd);
    if (got != size) {
        syslogMirror(priority, "[%s] Failed to read buffer from file", operation);
        return false;
    }
    return true;
}

bool saveBufferLogged(const char* operation, int priority, const char* filename, const void* buffer, size_t size)
{
    std::string error = "no file name or no data";
    const ReplaceResult result = (filename && (buffer || size == 0))
                                     ? replaceFileAtomically(filename, buffer, size, &error)
                                     : ReplaceResult::OpenFailed;
    if (result == ReplaceResult::OpenFailed)
        syslogMirror(priority, "[%s] Failed to open %s file (%s)", operation, shown(filename), error.c_str());
    else if (result == ReplaceResult::WriteFailed)
        syslogMirror(priority, "[%s] Failed to write buffer to file (%s)", operation, error.c_str());
    return result == ReplaceResult::Ok;
}

}  // namespace kavri
