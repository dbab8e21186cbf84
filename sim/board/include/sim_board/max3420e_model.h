// Simulated MAX3420E USB device controller on the host's SPI bus 1, chip select 0, with a
// simulated USB host on its bus side.
//
// SPI side (one chip-select frame per transfer): the first byte is the command byte, register
// number * 8, + 0x02 for a write, + 0x01 to set ACKSTAT; the bytes after it are written to or
// read from that register (the FIFO registers take or give one byte each). Registers 0-20:
//   EP0FIFO (0), EP3INFIFO (3)   written bytes fill the endpoint's 64-byte IN buffer
//   EP1OUTFIFO (1), SUDFIFO (4)  reads take the next byte of the last OUT report or SETUP
//   EP0BC (5), EP3INBC (8)       a write arms the IN buffer with that many bytes (at most 64)
//                                and clears the endpoint's buffer-available flag
//   EP1OUTBC (6)                 the byte count of the OUT report waiting
//   EPSTALLS (9)                 stall bits; ACKSTAT (0x40) acknowledges the status stage
//   CLRTOGS (10)                 CTGEP3IN (0x10) restarts EP3-IN's data toggle (reads 0)
//   EPIRQ (11), USBIRQ (13)      flags, cleared by writing 1; the IN buffer-available flags
//                                only by arming the buffer; clearing OUT1DAV frees EP1-OUT
//   EPIEN, USBIEN, PINCTL        read back what was written
//   USBCTL (15)                  CHIPRES holds the chip in reset (every register but PINCTL
//                                cleared); releasing it brings OSCOK; SIGRWU signals a remote
//                                wake-up, RWUDN follows while the bus is suspended
//   CPUCTL (16)                  IE switches the INT output on
//   FNADDR (19)                  the address the host gave with SET_ADDRESS (read only)
//   GPIO (20)                    bits 0-3 outputs; bit 6 the wake input (1 while high)
// The SPI is full duplex whatever PINCTL's FDUPSPI says. A SETUP clears the EP0 stall bits and
// ACKSTAT. The INT output (active low, or high with
// PINCTL's POSINT) is asserted while CPUCTL's IE is set and an enabled EPIRQ or USBIRQ flag is
// set; it drives the host pin the board profile wires it to (15 portable, 27 bench and second
// line).
//
// Bus side, what the simulated host does; nothing reaches the chip while USBCTL's CONNECT is
// clear (VBUS is always present, so VBGATE changes nothing):
//   bus reset     FNADDR, EPSTALLS, EPIEN and the endpoint buffers cleared, USBIEN keeps only
//                 its bus-reset and VBUS enables, URES and URESDN flagged
//   SETUP         the 8 bytes in SUDFIFO and SUDAV flagged; the device answers with a stall,
//                 with IN data (EP0BC armed), or by acknowledging the status stage
//   OUT report    into EP1-OUT with OUT1DAV, refused (NAK) while the last one is unread
//   IN poll       takes EP3-IN's armed bytes (NAK when none, STALL while halted)
//   suspend       SUSP flagged; resume and any traffic flag BUSACT
// A host answers a remote wake-up by resuming the bus: BUSACT is flagged once the device has
// ended its signalling and cleared BUSACT.
//
// The host's socket: $KAVRI_ROOT/run/kavri-sim/usb-host.sock (a Unix stream socket, one client
// at a time), one request a line, one reply line each; bytes are two hex digits apart:
//   reset                            ok
//   setup <8 bytes>                  data <bytes> | ack | stall | silent (no answer in time,
//                                    or not connected)
//   out <0..64 bytes>                ack | nak | stall | silent (no bytes: a zero-length packet)
//   in                               data <bytes> | nak | stall | silent
//   suspend, resume                  ok
//   wake low | wake high | wake press
//                                    ok (press: low until the device clears RWUDN)
//   anything else                    error <what>
//
// KAVRI_SIM_FAIL: "usb:oscok" (the oscillator never reports ready after a reset), "usb:rwudn"
// (a remote wake-up never completes).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::sim_board {

// bmRequestType, bRequest, wValue, wIndex, wLength (little-endian).
using SetupPacket = std::array<uint8_t, 8>;
SetupPacket usbSetupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length);

// Bytes as the host socket writes them: " 80 06 00 01".
std::string usbBytesText(const uint8_t* bytes, size_t count);
// Blank-separated bytes of two hex digits at most; nullopt when one is not.
std::optional<std::vector<uint8_t>> usbBytesFromText(std::string_view text);

// The device's answer to one SETUP, as the host sees it.
struct ControlAnswer {
    enum Kind {
        Stall,
        Data,  // IN data stage (the status stage acknowledged with it or later)
        Ack,   // status stage acknowledged without data
        Silent,
    };
    Kind kind = Silent;
    std::vector<uint8_t> data;
};

enum class HandshakeKind {
    Ack,
    Nak,
    Stall,
    Silent,  // nothing answers: the device is not connected
};

struct InAnswer {
    HandshakeKind kind = HandshakeKind::Nak;
    std::vector<uint8_t> data;
};

// One SPI register access as the chip saw it.
struct RegisterAccess {
    uint8_t reg = 0;  // register number 0..31
    bool write = false;
    bool ackstat = false;
    std::vector<uint8_t> bytes;  // written, or answered
};

class Max3420eModel final {
public:
    enum Register : uint8_t {
        EP0FIFO = 0,
        EP1OUTFIFO = 1,
        EP3INFIFO = 3,
        SUDFIFO = 4,
        EP0BC = 5,
        EP1OUTBC = 6,
        EP3INBC = 8,
        EPSTALLS = 9,
        CLRTOGS = 10,
        EPIRQ = 11,
        EPIEN = 12,
        USBIRQ = 13,
        USBIEN = 14,
        USBCTL = 15,
        CPUCTL = 16,
        PINCTL = 17,
        FNADDR = 19,
        GPIO = 20,
    };
    static constexpr size_t kRegisterCount = 21;
    static constexpr size_t kPacketSize = 64;
    static constexpr const char* kHostSocket = "/run/kavri-sim/usb-host.sock";
    // The accesses kept for tests; older ones are dropped.
    static constexpr size_t kAccessLogLimit = 4096;

    // The INT pin is the current board profile's (none without one).
    Max3420eModel();
    Max3420eModel(const Max3420eModel&) = delete;
    Max3420eModel& operator=(const Max3420eModel&) = delete;

    // One chip-select frame; tx or rx may be null (zeros sent, answer dropped).
    void transfer(const uint8_t* tx, uint8_t* rx, size_t length);

    // ---- the host's side ----
    void busReset();
    void setup(const SetupPacket& packet);
    // The answer to the last SETUP once the device gave one.
    std::optional<ControlAnswer> controlAnswer();
    // Waits up to `bound` for it; Silent when none came.
    ControlAnswer awaitControlAnswer(std::chrono::milliseconds bound);
    HandshakeKind outReport(const std::vector<uint8_t>& report);
    InAnswer inPoll();
    void suspend();
    void resume();
    // Whether the host resumes the bus after a remote wake-up (it does at first).
    void setAnswersRemoteWakeup(bool answers);

    // ---- the board's side ----
    void setWakeInput(bool high);
    // Low until the device clears RWUDN after signalling a wake-up.
    void pressWake();

    // ---- for tests ----
    uint8_t peek(uint8_t reg);
    bool interruptAsserted();
    unsigned ep3ToggleResets();
    std::vector<RegisterAccess> accesses();
    void clearAccesses();

private:
    void chipReset();
    uint8_t readRegister(uint8_t reg);
    void writeRegister(uint8_t reg, uint8_t value);
    void acknowledgeStatus();
    void answer(ControlAnswer::Kind kind);
    void busActivity();
    bool connected() const;
    bool asserted() const;
    uint8_t gpioValue() const;
    void updateLine();

    std::mutex m_mutex;
    std::condition_variable m_answered;
    uint8_t m_regs[kRegisterCount] = {};
    std::vector<uint8_t> m_ep0In;
    std::vector<uint8_t> m_ep3In;
    std::vector<uint8_t> m_ep1Out;
    size_t m_ep1Read = 0;
    uint8_t m_sud[8] = {};
    size_t m_sudRead = 0;
    bool m_setupPending = false;
    std::optional<ControlAnswer> m_answer;
    bool m_chipReset = false;
    bool m_busSuspended = false;
    bool m_answersWakeup = true;
    bool m_resumePending = false;
    bool m_wakeInput = true;
    bool m_wakePressed = false;
    unsigned m_toggleResets = 0;
    // A queue: a long exchange drops the oldest access at every access.
    std::deque<RegisterAccess> m_accesses;
    int m_pin = -1;
    int m_lineHigh = -1;  // the level last driven, -1 before the first
};

// The chip the host's SPI bus 1 chip select 0 reaches. The first attach makes it and opens
// its host socket under KAVRI_ROOT; it lives while an attachment is held.
std::shared_ptr<Max3420eModel> attachUsbController();
// The attached chip, null when none.
std::shared_ptr<Max3420eModel> usbController();
// The host socket's path under KAVRI_ROOT (empty without it).
std::string usbHostSocketPath();

}  // namespace kavri::sim_board
