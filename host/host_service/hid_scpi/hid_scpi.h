// SCPI over USB HID: the thread that drives the USB device controller (max3420e.h),
// takes commands from output reports on EP1, hands each complete command to the service's own
// SCPI TCP server as a loopback client (so it is parsed on the TCP thread like any other) and
// returns the reply in input reports on EP3 (hid_report.h has the report layouts).
//
// Bounds: the interrupt line is polled with a 1 ms pause while it is low, and while it is high
// the thread sleeps until its falling edge (or kIdleLineCheck); a suspended bus is checked every
// 20 ms; the loopback exchange has a connect bound and a receive bound; when the host does not
// take the next input report of a reply within a bound, the rest of the reply is dropped
// (logged) and the reply is closed by an empty last report once the host reads again, so the
// next reply starts clean. The two reply bounds become KAVRI_TEST_HID_REPLY_MS in tests
// (sim_env/test_seam.h).
//
// The IN buffer-available interrupt is enabled only while a reply (or the end of a cut one)
// waits for the buffer, so an idle device keeps its interrupt line high and an idle poll makes
// no SPI transfer.
//
// Commands are one at a time: while one waits for its reply, the next output report stays in
// the chip (its interrupt masked), which refuses further reports until the host sends them
// again. A completed bus reset ends the session: a command not yet complete, one waiting for
// its reply and the rest of a reply are dropped (logged).
#pragma once

#include "hid_report.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace hid_scpi {

constexpr std::chrono::milliseconds kPollPause{1};
// While the line is high the thread sleeps until its falling edge; it looks at the line (and
// for the stop) at least this often, so a lost edge costs no more than this.
constexpr std::chrono::milliseconds kIdleLineCheck{100};
constexpr std::chrono::milliseconds kResumeCheckPeriod{20};
constexpr std::chrono::milliseconds kConnectWait{1000};
// Above the front end's 3 s lease watchdog, which may hold the TCP server that long.
constexpr std::chrono::milliseconds kReplyWait{10000};
// A host reads an input report every 10 ms while it listens.
constexpr std::chrono::milliseconds kInReportWait{2000};

// Where the loopback exchange goes: the service's own SCPI server.
struct HidScpiTarget {
    std::string address;
    uint16_t port = 0;
};

// Waits up to `period` for the service's stop; true once it is requested.
using StopWait = std::function<bool(std::chrono::milliseconds period)>;

struct HidScpiSettings {
    int pinSelector = 0;  // the device's detectDevicePin
    uint16_t vid = 0;
    uint16_t pid = 0;
    HidScpiTarget target;
    std::function<void()> afterReply;        // send_remote_code: after every reply
    size_t commandLimit = kCommandLimit;     // the longest command kept
    size_t replyBuffer = MAX_SCPI_RESPONSE;  // the longest reply sent, and its NUL
};

// The thread's state between service passes.
struct HidScpiState {
    HidScpiSettings settings;
    StopWait waitForStop;  // none: the thread never stops
    HidCommand full_command;
    bool msg_received = false;  // a complete command waits for its reply
    // A reply was cut (the host stopped reading): the piece loaded last still waits in the
    // chip, and the report that ends the reply follows it before any other reply.
    bool replyCut = false;
};

// The thread body: sets up the chip and serves it until the stop. When the chip cannot be set
// up the thread waits for the stop without touching it again.
void serveHidScpi(const HidScpiSettings& settings, const StopWait& waitForStop);

// One interrupt service pass over the chip.
void service_irqs(HidScpiState& state);

// Sends `command` to the SCPI server and receives its reply, up to its "\n" or
// max_reply_len - 1 bytes, NUL-terminated. The reply length, or -1 (logged) with an empty reply.
int scpi_query(const HidScpiTarget& target, const char* command, char* reply, size_t max_reply_len);

}  // namespace hid_scpi
