#include "bridge_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim_env/sim_env.h"

namespace spi_bridge {
namespace {

constexpr const char* kLogFile = "/tmp/spi_bridge.log";

void reportUnopened(const std::string& path, const char* why)
{
    std::fprintf(stderr, "[ERROR]: Unable to open log file %s: %s\n", path.c_str(), why);
}

}  // namespace

LogFile open_log_file(const std::string& path)
{
    if (path.empty()) {
        reportUnopened(path, "no path for it");
        return nullptr;
    }
    // Non-blocking, so a FIFO put there cannot hold the program at the open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        reportUnopened(path, std::strerror(errno));
        return nullptr;
    }
    struct stat status {};
    const char* why = nullptr;
    if (::fstat(fd, &status) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(status.st_mode))
        why = "not a regular file";
    else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0)
        why = std::strerror(errno);
    FILE* stream = why ? nullptr : ::fdopen(fd, "w");
    if (stream == nullptr) {
        if (why == nullptr) why = std::strerror(errno);
        reportUnopened(path, why);
        ::close(fd);
        return nullptr;
    }
    return LogFile(stream);
}

LogDestination open_log(int argc, char** argv)
{
    LogDestination log;
    const char* choice = argc > 1 ? argv[1] : nullptr;
    if (choice == nullptr) {
        log.file = open_log_file(kavri::builtinPath(kLogFile));
        log.stream = log.file.get();
    } else if (std::strcmp(choice, "--debug") == 0 || std::strcmp(choice, "-d") == 0) {
        log.stream = stdout;
    } else {
        std::printf("printing to console\n");
        log.stream = stderr;
    }
    if (log.stream) {
        std::fprintf(stderr, "[INFO]: Log file opened\n");
        if (log.stream != stderr) std::fprintf(log.stream, "[INFO]: Log file opened\n");
        std::fflush(log.stream);
    }
    return log;
}

}  // namespace spi_bridge
