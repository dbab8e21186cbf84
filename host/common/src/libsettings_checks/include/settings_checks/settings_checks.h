// What a settings text may hold before any writer stores it. The values end up in network
// and host-name scripts and in fixed 31-byte record fields, so a writer refuses a value that
// fails its check instead of cutting or repairing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavri::checks {

// Longest text a settings field keeps (a 31-byte field with its terminator).
constexpr std::size_t kSettingsTextMax = 30;

// At most kSettingsTextMax characters.
bool fitsSettingsText(std::string_view text);

// A dotted-quad IPv4 address ("192.168.1.20"; no leading zeros, no names, no blanks).
bool isIpv4Address(std::string_view text);
// A dotted-quad net mask whose ones are contiguous ("255.255.255.0").
bool isNetMask(std::string_view text);
// A DNS server: a dotted quad, or empty for none.
bool isDnsServer(std::string_view text);

// A letter, digit or "-": the characters of a host name.
bool isHostNameCharacter(char c);
// One host-name label: 1 to kSettingsTextMax letters, digits and "-", no "-" first or last.
bool isHostName(std::string_view text);

// A TCP port the SCPI server can listen on: 1 to 65535.
bool isPort(std::uint32_t port);
// The decimal text of such a port: digits only, no leading zero.
bool isPortText(std::string_view text);

}  // namespace kavri::checks
