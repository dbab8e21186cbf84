// Internal: fork/exec with an argument vector, no guard. Only the layer and runCommand call it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kavri::detail {

// See kavri::runCommand for the contract; this one starts any program.
int execCapture(const std::vector<std::string>& argv, std::string* output, size_t maxOutput);

}  // namespace kavri::detail
