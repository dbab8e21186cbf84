#include "exec_capture.h"

#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavri::detail {

namespace {

int decodeStatus(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

int waitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return decodeStatus(status);
}

// Reads the output until end of file, or until the child has ended and what it wrote is read:
// a process it left in the background may hold the pipe open (and even keep writing) and is not
// waited for. Keeps at most maxOutput bytes and drops the rest. Answers the child's status.
int drainAndWait(pid_t pid, int fd, std::string* output, size_t maxOutput)
{
    constexpr int kCheckEndMs = 100;
    // More than a pipe can hold when the child ends comes from someone else.
    constexpr size_t kMaxAfterEnd = 1024 * 1024;
    bool ended = false;
    int status = -1;
    size_t afterEnd = 0;
    char chunk[4096];
    for (;;) {
        int raw = 0;
        if (!ended && ::waitpid(pid, &raw, WNOHANG) == pid) {
            ended = true;
            status = decodeStatus(raw);
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, ended ? 0 : kCheckEndMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (ready == 0 && ended)) break;
        if (ready == 0) continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        if (output->size() < maxOutput)
            output->append(chunk, std::min(static_cast<size_t>(got), maxOutput - output->size()));
        if (ended && (afterEnd += static_cast<size_t>(got)) >= kMaxAfterEnd) break;
    }
    return ended ? status : waitForChild(pid);
}

}  // namespace

int execCapture(const std::vector<std::string>& argv, std::string* output, size_t maxOutput)
{
    if (output) output->clear();
    if (argv.empty() || argv.front().empty()) return -1;

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    UniqueFd outRead, outWrite, errorRead, errorWrite;
    if ((output && !makePipe(outRead, outWrite)) || !makePipe(errorRead, errorWrite)) return -1;
    const UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devNull) return -1;

    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::dup2(devNull.get(), STDIN_FILENO);
        if (output) ::dup2(outWrite.get(), STDOUT_FILENO);
        ::execvp(args[0], args.data());
        const int error = errno;
        ssize_t ignored = ::write(errorWrite.get(), &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }

    outWrite.reset();
    errorWrite.reset();
    // The report pipe closes on a successful exec, or carries errno when exec failed.
    int execError = 0;
    const ssize_t got = readFully(errorRead.get(), &execError, sizeof execError);
    const int status = output ? drainAndWait(pid, outRead.get(), output, maxOutput) : waitForChild(pid);
    if (got == static_cast<ssize_t>(sizeof execError)) return -1;
    return status;
}

}  // namespace kavri::detail
