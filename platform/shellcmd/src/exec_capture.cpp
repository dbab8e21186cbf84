#include "exec_capture.h"

#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavri::detail {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait looks whether the child has ended.
constexpr int kCheckEndMs = 100;

// When a limited child must have ended; none for an unlimited one.
struct Deadline {
    bool limited = false;
    Clock::time_point end{};

    bool passed() const { return limited && Clock::now() >= end; }
    // How long to wait before looking again: `usual`, shortened to the deadline.
    int waitMs(int usual) const
    {
        if (!limited) return usual;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left + 1, 0, usual));
    }
};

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

// A limited child leads a process group of its own: it goes with everything it started.
int killGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    return waitForChild(pid);
}

// waitForChild, killing a child that is still running at the deadline.
int waitUntil(pid_t pid, const Deadline& deadline)
{
    if (!deadline.limited) return waitForChild(pid);
    for (;;) {
        int raw = 0;
        const pid_t got = ::waitpid(pid, &raw, WNOHANG);
        if (got == pid) return decodeStatus(raw);
        if (got < 0 && errno != EINTR) return -1;
        if (deadline.passed()) return killGroup(pid);
        ::poll(nullptr, 0, deadline.waitMs(kCheckEndMs));
    }
}

// Reads the output until end of file, or until the child has ended and what it wrote is read:
// a process it left in the background may hold the pipe open (and even keep writing) and is not
// waited for. Keeps at most maxOutput bytes and drops the rest. Answers the child's status.
// A child still running at the deadline is killed.
int drainAndWait(pid_t pid, int fd, std::string* output, size_t maxOutput, const Deadline& deadline)
{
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
        if (!ended && deadline.passed()) return killGroup(pid);
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, ended ? 0 : deadline.waitMs(kCheckEndMs));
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
    return ended ? status : waitUntil(pid, deadline);
}

}  // namespace

int execCapture(const std::vector<std::string>& argv, std::string* output, size_t maxOutput,
                std::chrono::milliseconds timeLimit)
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

    Deadline deadline;
    if (timeLimit > std::chrono::milliseconds::zero()) deadline = {true, Clock::now() + timeLimit};
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        if (deadline.limited) ::setpgid(0, 0);
        ::dup2(devNull.get(), STDIN_FILENO);
        if (output) ::dup2(outWrite.get(), STDOUT_FILENO);
        ::execvp(args[0], args.data());
        const int error = errno;
        ssize_t ignored = ::write(errorWrite.get(), &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }

    // Both sides set the group, so it exists whichever runs first.
    if (deadline.limited) ::setpgid(pid, pid);
    outWrite.reset();
    errorWrite.reset();
    // The report pipe closes on a successful exec, or carries errno when exec failed.
    int execError = 0;
    const ssize_t got = readFully(errorRead.get(), &execError, sizeof execError);
    const int status =
        output ? drainAndWait(pid, outRead.get(), output, maxOutput, deadline) : waitUntil(pid, deadline);
    if (got == static_cast<ssize_t>(sizeof execError)) return -1;
    return status;
}

}  // namespace kavri::detail
