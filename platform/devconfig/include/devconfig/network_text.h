// The texts the network settings accept. DeviceConfig checks them before a script runs, and
// the commands that store network settings check them before anything is stored, so a text
// that could reach a script or another flash.inf slot is refused by one rule.
#pragma once

#include <cstddef>
#include <string_view>

namespace devconfig {

constexpr size_t kMaxHostName = 30;

// An IPv4 address in dotted-quad form, such as "192.168.7.1".
bool isDottedQuad(std::string_view text);

// Letters, digits and "-", 1 to 30 characters, not starting or ending with "-".
bool isHostName(std::string_view name);

}  // namespace devconfig
