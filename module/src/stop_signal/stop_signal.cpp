/*
 * Turns SIGTERM and SIGINT into a flag plus one byte on a nonblocking pipe, so a select loop
 * watching wakeFd wakes, then checks requested; install makes the pipe only once.
 */
#include "stop_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace module_server {
namespace {

volatile sig_atomic_t g_stopRequested = 0;
int g_pipe[2] = {-1, -1};

void onStopSignal(int)
{
    // errno is saved and restored because the write below may change it under the interrupted
    // code.
    const int saved = errno;
    g_stopRequested = 1;
    const char byte = 1;
    // With the pipe full, write fails without blocking, but the flag is already set, so the stop
    // is not lost.
    if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

bool StopSignal::install()
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("pipe");
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocking call returns and the loop sees the flag
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return true;
}

int StopSignal::wakeFd() const
{
    return g_pipe[0];
}

bool StopSignal::requested()
{
    return g_stopRequested != 0;
}

}  // namespace module_server
