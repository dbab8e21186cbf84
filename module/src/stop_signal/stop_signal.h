// SIGTERM and SIGINT ask the server to stop: the handler sets a flag and wakes the select
// loop through a pipe, so the loop ends in order (sockets closed, logs flushed, exit 0).
#pragma once

namespace module_server {

class StopSignal {
public:
    // Installs the handlers; false (with a message) when the pipe cannot be made.
    bool install();
    // Read end of the wake-up pipe, for select.
    int wakeFd() const;
    static bool requested();
};

}  // namespace module_server
