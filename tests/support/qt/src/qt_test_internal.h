// Internal: what the Qt test main needs of the helpers.
#pragma once

namespace kavri::testsupport {

// Deletes the onNextModal watches that are still waiting (at the end of each test).
void dropPendingModalWatches();

}  // namespace kavri::testsupport
