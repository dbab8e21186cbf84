// The texts network settings may take. Network scripts, bind addresses and stored slots are
// built from them, so every place that accepts one checks it by these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavri::net_text {

constexpr std::size_t kMaxHostName = 30;

// A dotted-quad IPv4 address ("192.168.1.20"; no leading zeros, no names, no zero byte);
// `hostOrder` receives its value.
bool parseDottedQuad(std::string_view text, std::uint32_t& hostOrder);
bool isDottedQuad(std::string_view text);
// A dotted-quad net mask whose ones are contiguous ("255.255.255.0"; "255.0.255.0" is none).
bool isContiguousNetmask(std::string_view text);

// Letters, digits and "-".
bool isHostNameCharacter(char c);
// Host name characters, 1 to 30 of them, not starting or ending with "-".
bool isHostName(std::string_view name);

constexpr std::size_t kMaxInterfaceName = 15;

// A network interface name: 1 to 15 letters, digits, ".", "_", "-" or ":" ("eth0", "wlan0",
// "eth0:1"), not starting with "-".
bool isInterfaceName(std::string_view name);
// A MAC address: six pairs of hexadecimal digits joined by ":" ("02:00:00:00:00:01").
bool isMacAddress(std::string_view text);

}  // namespace kavri::net_text
