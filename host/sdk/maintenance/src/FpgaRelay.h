// The FPGA relay's sockets: one UDP socket per module, connected to the module's maintenance
// port so that only that module's answers are read, bound to the host address in simulation.
// They are opened by the first stream and kept for the server's life: a module pins an image
// transfer to its sender's address and port, so a stream retried after an abort must come
// from the same ports to restart it.
#pragma once

#include "maint/packet.h"
#include "posix/unique_fd.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OrvakElec::Kavri {

class RelaySockets final {
public:
    // Opens the sockets of module indexes 0..count-1 that are not open yet. False, with the
    // reason, when one cannot be created, bound or connected or its module may not be
    // contacted; every socket is closed then.
    bool open(int count, std::string& why);
    void close() { m_sockets.clear(); }

    // The receive time-out of the first `count` sockets; results are ignored.
    void setTimeout(int count, std::chrono::milliseconds timeout);
    // Drops what earlier streams left waiting (late answers, repeated final packets).
    void drain(int count);
    // Sends to module index ch; the result is not examined.
    void send(int ch, const std::uint8_t* bytes, std::size_t length);
    // The next datagram of module index ch within the time-out; nothing on a time-out, an
    // error or an empty datagram.
    std::optional<kavri::maint::Datagram> receive(int ch);

private:
    std::vector<kavri::UniqueFd> m_sockets;
};

}  // namespace OrvakElec::Kavri
