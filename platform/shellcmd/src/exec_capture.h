// Internal: fork/exec with an argument vector, no guard. Only the layer and runCommand call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace kavri::detail {

// See kavri::runCommand and kavri::runCommandWithin for the contract; this one starts any
// program. A zero time limit waits without limit.
int execCapture(const std::vector<std::string>& argv, std::string* output, size_t maxOutput,
                std::chrono::milliseconds timeLimit = std::chrono::milliseconds::zero());

}  // namespace kavri::detail
