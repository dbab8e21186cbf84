// Programming a received FPGA image: 50 load rounds and 50 verify rounds through the FPGA
// programmer, each round reported to the sender (maint/burn_report.h).
#pragma once

#include "maint/burn_report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace udp_service {

// Where the burn's packets go (the sender of the image).
class PacketSink {
public:
    virtual ~PacketSink() = default;
    // False when the packet could not be sent (already reported).
    virtual bool send(const kavri::maint::Datagram& d, int flags) = 0;
};

// Reads the whole image file into `image` (heap, at most the 3 MiB a module takes): false,
// with the reason logged, when it cannot be read or does not hold `expected` bytes.
bool readFpgaImage(const std::string& path, std::uint32_t expected, std::vector<std::uint8_t>& image);

// Programs and verifies `length` bytes of `image`, sending the progress packets of `report`
// and then its final packet, or its error packet when a step fails. In simulation no
// programming call is made (the programmer is still set up). Returns the final packet to
// send again once the unit runs, or nothing after a failure or when the programmer cannot
// be set up.
std::optional<kavri::maint::Datagram> burnFpgaImage(const std::uint8_t* image, std::uint32_t length,
                                                    const kavri::maint::BurnReport& report, PacketSink& sink,
                                                    const std::string& configFolder, bool simulation);

}  // namespace udp_service
