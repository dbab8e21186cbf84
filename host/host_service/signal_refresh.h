// The service's signal thread. SIGUSR1 (a network configuration change), SIGTERM and SIGINT
// are blocked in every thread and taken here with sigwait: SIGUSR1 runs the refresh
// callback, SIGTERM or SIGINT requests the service's stop and ends the thread. A signal sent
// before the thread waits stays pending and is taken by its first wait.
#pragma once

namespace host_service {

class StopFlag;

using KavriSignalCallback = void (*)(void* ctx);

// Blocks the three signals in the calling thread (and in the threads it starts later); the
// result of the signal-mask call.
int kavri_signal_refresh_block();

// Starts the signal thread; -1 for a null callback or a thread that could not start, else 0.
int kavri_signal_refresh_start(KavriSignalCallback cb, void* ctx, StopFlag& stop);

// Waits for the signal thread to end (after SIGTERM or SIGINT); at once when none runs.
void kavri_signal_refresh_join();

// The SIGUSR1 callback: the SCPI front end re-reads the network configuration.
void network_refresh_cb(void* ctx);

}  // namespace host_service
