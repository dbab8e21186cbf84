// Test program for the child-process runner and the lease tests.
//   serve <ready-file>        writes the ready file, waits for SIGTERM, prints "stopped", exit 0
//   ignore-term <ready-file>  writes the ready file and ignores SIGTERM (needs SIGKILL)
//   print-env <NAME> <code>   prints $NAME and a line on stderr, exits with <code>
//   try-subnet <k>            exit 0 when subnet k could be leased, 1 when it is held elsewhere
#include "testsupport/net_lease.h"
#include "testsupport/temp_root.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_stop = 0;

void onTerm(int)
{
    g_stop = 1;
}

bool writeReady(const char* path)
{
    return kavri::testsupport::writeWholeFile(path, "ready\n");
}

// SIGTERM stays blocked except inside sigsuspend, so it cannot slip in before the wait.
int serveUntilTerm(const char* readyFile)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    std::signal(SIGTERM, onTerm);
    if (!writeReady(readyFile)) return 2;
    sigset_t waiting;
    sigemptyset(&waiting);
    while (!g_stop) sigsuspend(&waiting);
    std::printf("stopped\n");
    return 0;
}

int ignoreTerm(const char* readyFile)
{
    std::signal(SIGTERM, SIG_IGN);
    if (!writeReady(readyFile)) return 2;
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serveUntilTerm(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "ignore-term") == 0) return ignoreTerm(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "print-env") == 0) {
        const char* value = std::getenv(argv[2]);
        std::printf("%s\n", value ? value : "(unset)");
        std::fprintf(stderr, "helper error line\n");
        return std::atoi(argv[3]);
    }
    if (argc == 3 && std::strcmp(argv[1], "try-subnet") == 0)
        return kavri::testsupport::SubnetLease::tryAcquire(std::atoi(argv[2])) ? 0 : 1;
    std::fprintf(stderr, "usage: testsupport_helper serve|ignore-term <ready-file> | print-env <NAME> <code> | "
                         "try-subnet <k>\n");
    return 64;
}
