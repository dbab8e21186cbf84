/*
 * Opens spi_bridge's log destination, chosen by the first argument: a regular log file truncated
 * for writing, standard output or standard error. open_log_file hands the descriptor from the
 * UniqueFd to a stdio stream only once the stream exists, so on success fclose closes it, and on
 * failure the UniqueFd does.
 */
#include "bridge_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "posix/unique_fd.h"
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
    // Cut short only after the checks, so nothing else found at the name loses its content;
    // then writes block again.
    kavri::UniqueFd fd = kavri::openRegular(path, O_WRONLY | O_CREAT | O_NOFOLLOW, 0644);
    // Each step runs only if the one before it succeeded, so errno still holds the first failure
    // when the message below is printed.
    const bool ready = fd && ::ftruncate(fd.get(), 0) == 0 && ::fcntl(fd.get(), F_SETFL, 0) == 0;
    FILE* stream = ready ? ::fdopen(fd.get(), "w") : nullptr;
    if (stream == nullptr) {
        const bool otherKind = !fd && errno == EINVAL;  // a FIFO, device or the like
        reportUnopened(path, otherKind ? "not a regular file" : std::strerror(errno));
        return nullptr;
    }
    fd.release();  // the stream owns it now
    return LogFile(stream);
}

LogDestination open_log(int argc, char** argv)
{
    LogDestination log;
    const char* choice = argc > 1 ? argv[1] : nullptr;
    // If opening fails, the stream stays null and the bridge falls back to standard error.
    if (choice == nullptr) {
        log.file = open_log_file(kavri::builtinPath(kLogFile));
        log.stream = log.file.get();
    } else if (std::strcmp(choice, "--debug") == 0 || std::strcmp(choice, "-d") == 0) {
        log.stream = stdout;
    } else {
        std::printf("printing to console\n");
        log.stream = stderr;
    }
    // The notice goes to standard error, and also to the chosen stream unless that stream is
    // standard error itself, so it never appears twice there.
    if (log.stream) {
        std::fprintf(stderr, "[INFO]: Log file opened\n");
        if (log.stream != stderr) std::fprintf(log.stream, "[INFO]: Log file opened\n");
        std::fflush(log.stream);
    }
    return log;
}

}  // namespace spi_bridge
