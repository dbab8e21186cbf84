// The simulated USB host of the host board's USB device controller, spoken to through its
// socket ($KAVRI_ROOT/run/kavri-sim/usb-host.sock; requests and replies in
// sim_board/max3420e_model.h): bus reset, control transfers, reports, suspend and resume,
// and a host's enumeration.
#pragma once

#include "posix/unique_fd.h"
#include "sim_board/max3420e_model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavri::testsupport {

struct UsbReply {
    enum Kind {
        Stall,
        Data,
        Ack,
        Nak,
        Silent,  // the device did not answer a SETUP in time
        Failed,  // no reply, or one that does not parse
    };
    Kind kind = Failed;
    std::vector<uint8_t> data;
};

class SimUsbHost final {
public:
    // Connects, waiting (by polling) for the socket to appear; connected() tells.
    explicit SimUsbHost(const std::string& socketPath);

    bool connected() const { return m_socket.valid(); }

    // One request line and its reply line, empty on failure.
    std::string request(const std::string& line);

    UsbReply control(const kavri::sim_board::SetupPacket& setup);
    UsbReply control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length);
    UsbReply getDescriptor(uint8_t type, uint8_t index, uint16_t length);
    UsbReply outReport(const std::vector<uint8_t>& report);
    UsbReply inPoll();
    bool busReset();
    bool suspend();
    bool resume();
    // "low", "high" or "press".
    bool wake(const std::string& how);

    // What a host does with a new device: the first 8 bytes of the device descriptor, an
    // address, the whole device descriptor, the configuration's first 9 bytes then all of it,
    // and configuration 1. `failure` names the first step that was not answered as it should.
    struct Enumeration {
        std::vector<uint8_t> device;
        std::vector<uint8_t> configuration;
        std::string failure;
    };
    Enumeration enumerate(uint8_t address = 1);

private:
    UsbReply parsed(const std::string& reply);

    UniqueFd m_socket;
    std::string m_pending;
};

}  // namespace kavri::testsupport
