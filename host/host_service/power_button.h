// The power button of the host board: each press flushes the file systems, then waits for the
// button's release. The shutdown itself is the board's (the button's second line).
#pragma once

namespace host_service {

// The handler the device calls on each falling edge of the button. Does nothing before
// start-up has read the device parameters, nor while an earlier press is being handled.
void bncpuIRQhandler();

}  // namespace host_service
