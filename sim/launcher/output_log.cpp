// kavri_output_log <log file>: the launcher's reader of a program's standard output and error.
// Appends what it reads, line by line, to the log file, bounded as a board's logs are: before a
// line would take the file past 1 MiB it moves to "<log file>.1" (the one before is dropped).
// Ends when the program closes its output; the terminal's Ctrl-C and the launcher's signals
// are for the program, so this reader never ends first and never cuts its program's output.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "posix/rotating_log.h"

namespace {

constexpr kavri::LogBound kOutputBound{1024 * 1024, 1};
// A longer run without a line end is logged in pieces of this size.
constexpr size_t kLongestLine = 64 * 1024;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kavri_output_log <log file>\n");
        return 2;
    }
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signalNumber, SIG_IGN);
    // Not a process of the simulation root: only the programs it started live there.
    if (::chdir("/") != 0) return 1;
    kavri::BoundedLogFile log(kOutputBound);
    if (!log.open(argv[1])) {
        std::perror(argv[1]);
        return 1;
    }
    std::string pending;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n', start)) {
            log.append(pending.substr(start, end + 1 - start));
            start = end + 1;
        }
        pending.erase(0, start);
        while (pending.size() >= kLongestLine) {
            log.append(pending.substr(0, kLongestLine));
            pending.erase(0, kLongestLine);
        }
    }
    if (!pending.empty()) log.append(pending);
    return 0;
}
