// Hang guards that came close: a wait that succeeded only after a third or more of its bound
// is appended as one line to guard-margins.log at the top of the build tree (test, wait, time
// taken, bound). A loaded or emulated run leaves there the guards to widen before one fires.
#pragma once

#include <chrono>

namespace kavri::testsupport {

void noteWaitMargin(const char* what, std::chrono::steady_clock::duration took, std::chrono::milliseconds bound);

}  // namespace kavri::testsupport
