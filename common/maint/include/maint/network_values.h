// The network letters of a slot table and the values they take: what "MXIP" and "MXOT" may
// store there, since network scripts and the bind address are built from them.
#pragma once

#include <string>
#include <string_view>

namespace kavri::maint {

// Letters with a network meaning on the module: A address, N mask, G gateway, J and K DNS
// servers, U and X address and mask of the USB link.
bool isNetworkLetter(char letter);

// Whether a network letter may hold the value: addresses and gateway dotted quads, masks
// contiguous, DNS servers a dotted quad or empty (none). Other letters: always. `why`
// receives the reason of a refusal.
bool networkValueAccepted(char letter, std::string_view value, std::string* why = nullptr);

}  // namespace kavri::maint
