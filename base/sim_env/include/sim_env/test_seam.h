// Test seams of timing constants: a test shortens a watchdog, a wait or a poll period through
// KAVRI_TEST_<NAME>_MS. Only builds without KAVRI_HARDWARE read it; each name is read once per
// process (the first call decides) and a value in use is logged to syslog. The board build
// always keeps the product value.
#pragma once

#include <chrono>

namespace kavri {

// The product value, or the milliseconds in KAVRI_TEST_<name>_MS (a whole number >= 1).
std::chrono::milliseconds testSeamMs(const char* name, std::chrono::milliseconds productValue);

}  // namespace kavri
