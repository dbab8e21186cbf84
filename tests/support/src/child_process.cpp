/*
 * Starts a test program as a child process and tracks it until it ends. The child gets the test's
 * environment with changes merged in, and its stdout and stderr go to per-run files. start uses
 * vfork with every signal blocked, learns of a failed exec through a close-on-exec pipe, and keeps
 * the pid. reap, running, wait and stop then collect the status through waitpid, and stop
 * escalates from SIGTERM to SIGKILL. Every bounded wait goes through pollUntil, which checks every
 * 5 ms. The destructor stops a running child and deletes the output files when they were placed in
 * /tmp.
 */
#include "testsupport/child_process.h"

#include "testsupport/build_paths.h"
#include "testsupport/guard_margin.h"
#include "testsupport/program_launcher.h"

#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavri::testsupport {

namespace {

// A condition that becomes true is seen up to this much late.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// Our environment with the given entries added or replaced.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& changes)
{
    // Keyed by the text before '=' (an entry without '=' is keyed by its whole text). Each name
    // keeps one entry, a change replaces an inherited one, and the result comes out sorted by
    // name.
    std::map<std::string, std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text(*entry);
        entries[text.substr(0, text.find('='))] = text;
    }
    for (const std::string& change : changes) entries[change.substr(0, change.find('='))] = change;
    std::vector<std::string> merged;
    for (const auto& [name, text] : entries) merged.push_back(text);
    return merged;
}

// The pointers point into texts, so texts must outlive the result and must not be modified. The
// trailing nullptr ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

std::string uniqueOutputBase(const std::string& folder, const std::string& program)
{
    static std::atomic<int> serial{0};
    // Only the part after the last '/' is used, and a program without '/' is used whole, because
    // rfind's npos + 1 wraps to 0.
    const std::string name = program.substr(program.rfind('/') + 1);
    // For example "/tmp/server-4242-3": the pid keeps names apart between processes, and the
    // atomic counter keeps them apart between calls in one process.
    return (folder.empty() ? std::string("/tmp") : folder) + "/" + name + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(++serial);
}

}  // namespace

std::string programPath(const std::string& name)
{
    return std::string(kBuildBinDir) + "/" + name;
}

std::string libraryFolder()
{
    return kBuildLibDir;
}

std::string sourcePath(const std::string& relative)
{
    return std::string(kSourceDir) + "/" + relative;
}

std::string ExitStatus::describe() const
{
    // The checks run in order (timeout, normal exit, signal), so a default-constructed status
    // reads "not started".
    if (timedOut) return "still running";
    if (exited) return "exit " + std::to_string(code);
    if (signal != 0) return "signal " + std::to_string(signal);
    return "not started";
}

// The condition is checked before the deadline, so even a zero bound tries once. The margin is
// noted only when the condition holds.
bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + bound;
    for (;;) {
        if (condition()) {
            noteWaitMargin("child process wait", std::chrono::steady_clock::now() - started, bound);
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kPollInterval);
    }
}

ChildProcess::~ChildProcess()
{
    // A running child gets 5 seconds after SIGTERM before stop kills it.
    if (m_pid > 0) stop(std::chrono::seconds(5));
    if (m_ownsOutput) {
        ::unlink(m_stdoutPath.c_str());
        ::unlink(m_stderrPath.c_str());
    }
}

bool ChildProcess::start(const std::string& program, const ChildOptions& options)
{
    // Only one child at a time; a finished child's status is cleared below, before the new start.
    if (m_pid > 0) {
        m_error = "a child is already running";
        return false;
    }
    m_status = ExitStatus{};
    const std::string base = uniqueOutputBase(options.outputFolder, program);
    m_stdoutPath = base + ".stdout.txt";
    m_stderrPath = base + ".stderr.txt";
    // Files in a caller's folder are left for the caller; only files made in /tmp are removed by
    // the destructor.
    m_ownsOutput = options.outputFolder.empty();

    std::vector<std::string> argumentTexts = kavri::programCommand(program);
    argumentTexts.insert(argumentTexts.end(), options.args.begin(), options.args.end());
    std::vector<std::string> environmentTexts = mergedEnvironment(options.environment);
    std::vector<char*> argv = pointers(argumentTexts);
    std::vector<char*> envp = pointers(environmentTexts);

    // O_NOFOLLOW refuses a symlink at the output path. O_CLOEXEC keeps these descriptors out of
    // the child, which still gets them as stdout and stderr because dup2 copies do not inherit
    // that flag.
    const int outputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    const UniqueFd out(::open(m_stdoutPath.c_str(), outputFlags, 0644));
    const UniqueFd err(::open(m_stderrPath.c_str(), outputFlags, 0644));
    UniqueFd reportRead;
    UniqueFd reportWrite;
    if (!out || !err || !makePipe(reportRead, reportWrite)) {
        m_error = std::string("cannot prepare the child's output files: ") + std::strerror(errno);
        return false;
    }
    // Read before vfork so the child can tell whether its parent died before the death signal was
    // armed.
    const pid_t parent = ::getpid();
    // vfork: the tests are large sanitized programs, and fork would copy their page tables and
    // make each later write of the test fault once (copy on write). The child shares the test's
    // memory until exec, so it makes system calls only, with every signal held off until then.
    sigset_t all;
    sigset_t previous;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::vfork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(126);
        // stdin comes from /dev/null, so the child never reads the test's own input.
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(out.get(), STDOUT_FILENO);
        ::dup2(err.get(), STDERR_FILENO);
        // Clearing FD_CLOEXEC lets each listed descriptor survive exec.
        for (const int fd : options.keptDescriptors) ::fcntl(fd, F_SETFD, 0);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        if (options.workingFolder.empty() || ::chdir(options.workingFolder.c_str()) == 0)
            ::execve(argv[0], argv.data(), envp.data());
        // Reached only when chdir or execve failed. The errno goes to the parent through the pipe,
        // and the child exits with 127.
        const int error = errno;
        ssize_t ignored = ::write(reportWrite.get(), &error, sizeof error);
        (void)ignored;
        ::_exit(127);
    }
    // Saved at once, so that pthread_sigmask cannot change the errno that vfork left.
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    // Closing the parent's copy of the write end lets readFully see end-of-file once the child
    // execs or exits.
    reportWrite.reset();
    if (pid < 0) {
        errno = forkError;
        m_error = std::string("vfork failed: ") + std::strerror(errno);
        return false;
    }
    // The report pipe closes on exec: the child's errno arrives only when it could not start.
    int childError = 0;
    // A full int arrives only when the child could not start. A successful exec closes the pipe,
    // and the read comes back short.
    const ssize_t got = readFully(reportRead.get(), &childError, sizeof childError);
    m_pid = pid;
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // This child has already failed and is exiting with 127, so a blocking reap returns
        // promptly.
        reap(true);
        m_error = "cannot start " + program + ": " + std::strerror(childError);
        return false;
    }
    return true;
}

// Returns false only for a non-blocking check of a child that is still running. Otherwise the pid
// becomes -1, and EINTR is retried. If waitpid fails for another reason, the status stays default
// and describe reads "not started".
bool ChildProcess::reap(bool block)
{
    if (m_pid <= 0) return true;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(m_pid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    m_status = ExitStatus{};
    if (done == m_pid) {
        m_status.exited = WIFEXITED(status);
        m_status.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_status.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    m_pid = -1;
    return true;
}

bool ChildProcess::running()
{
    // The non-blocking reap also records the exit status as soon as the child has ended.
    return m_pid > 0 && !reap(false);
}

// True only when ready() holds before the child ends. A child that exits first stops the poll
// early, and the call returns false.
bool ChildProcess::waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds bound)
{
    bool ended = false;
    const bool met = pollUntil(
        [&] {
            if (ready()) return true;
            ended = !running();
            return ended;
        },
        bound);
    return met && !ended;
}

ExitStatus ChildProcess::wait(std::chrono::milliseconds bound)
{
    // On timeout, m_pid and m_status are left as they are, so the child can still be waited on or
    // stopped later.
    if (m_pid > 0 && !pollUntil([this] { return !running(); }, bound)) {
        ExitStatus still;
        still.timedOut = true;
        return still;
    }
    return m_status;
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds bound)
{
    // After SIGTERM, the child has `bound` to exit. If it is still running, it gets SIGKILL and a
    // blocking reap.
    if (m_pid <= 0) return m_status;
    ::kill(m_pid, SIGTERM);
    ExitStatus status = wait(bound);
    if (status.timedOut) {
        ::kill(m_pid, SIGKILL);
        reap(true);
        status = m_status;
    }
    return status;
}

bool ChildProcess::signal(int signalNumber)
{
    // running() reaps first, so an ended child is never signalled and the call returns false.
    return running() && ::kill(m_pid, signalNumber) == 0;
}

std::string ChildProcess::stdoutText() const
{
    // The file is read anew on each call, so the text is whatever the child has written so far.
    return readWholeFile(m_stdoutPath);
}

std::string ChildProcess::stderrText() const
{
    return readWholeFile(m_stderrPath);
}

}  // namespace kavri::testsupport
