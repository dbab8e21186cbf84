/*
 * Runs one signal thread that takes the signal set filled by kavri_signal_refresh_block. The block
 * must come before start, and before the other threads are created, so that the signals stay
 * pending until sigwait takes them. The thread calls the callback for each SIGUSR1 and ends after
 * requesting the stop.
 */
#include "signal_refresh.h"

#include <signal.h>
#include <syslog.h>

#include <system_error>
#include <thread>

#include "eth_scpi_server/stop_flag.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_env.h"

namespace host_service {

namespace {

sigset_t g_sigset;
std::thread g_signalThread;

void takeSignals(KavriSignalCallback cb, void* ctx, StopFlag& stop)
{
    while (true) {
        int signalNumber = 0;
        // A failed wait is retried rather than ending the thread.
        if (sigwait(&g_sigset, &signalNumber) != 0) continue;
        if (signalNumber == SIGUSR1) {
            kavri::syslogMirror(LOG_ERR, "[Kavri Service]: SIGUSR1 received");
            cb(ctx);
        } else if (signalNumber == SIGTERM || signalNumber == SIGINT) {
            kavri::syslogMirror(LOG_INFO, "[Kavri Service]: %s received, stopping",
                                signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
            stop.request();
            return;
        }
    }
}

}  // namespace

int kavri_signal_refresh_block()
{
    sigemptyset(&g_sigset);
    sigaddset(&g_sigset, SIGUSR1);
    sigaddset(&g_sigset, SIGTERM);
    sigaddset(&g_sigset, SIGINT);
    return pthread_sigmask(SIG_BLOCK, &g_sigset, nullptr);
}

int kavri_signal_refresh_start(KavriSignalCallback cb, void* ctx, StopFlag& stop)
{
    // A second start while the thread is still joinable fails; after a join, the thread can start
    // again.
    if (cb == nullptr || g_signalThread.joinable()) return -1;
    try {
        g_signalThread = std::thread(takeSignals, cb, ctx, std::ref(stop));
    } catch (const std::system_error&) {
        return -1;
    }
    return 0;
}

void kavri_signal_refresh_join()
{
    if (g_signalThread.joinable()) g_signalThread.join();
}

void network_refresh_cb(void*)
{
    kavri::syslogMirror(LOG_ERR, "[Kavri Service]: refreshing network config");
    Scpi_Kavrix::getInstance()->network_if_detect();
}

}  // namespace host_service
