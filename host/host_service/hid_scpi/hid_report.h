// The 64-byte HID reports that carry SCPI over USB, and the command they build up. No I/O here:
// the USB thread reads and writes the chip, these functions only decode and frame bytes.
//
// Output report (EP1 OUT, host to device): byte 0 unused; byte 1 the continuation flag (0 on
// the last report of a command); bytes 2-63 text, ended early by a NUL. A packet of fewer
// than 2 bytes is an empty last report.
//
// Input report (EP3 IN, device to host): byte 0 is 0; bytes 1-2 floor(R / 61), low byte
// first, where R counts the reply bytes not yet sent including the reply's NUL; bytes 3-63 the
// next 61 bytes. The report holding the NUL is the last; zeros follow it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hid_scpi {

constexpr size_t MAX_BUFFER_LENGTH = 64;    // bytes of a report, both directions
constexpr size_t DATA_OFFSET = 1;           // where an input report's count starts
constexpr size_t DATA_BYTES = 61;           // reply bytes per input report
constexpr size_t MAX_SCPI_RESPONSE = 4096;  // reply buffer of the product: 4095 bytes and the NUL

// Offset of the text in each direction.
constexpr size_t kOutTextOffset = 2;
constexpr size_t kInTextOffset = DATA_OFFSET + 2;

// The longest command the product keeps; a longer one is dropped and answered with -363.
constexpr size_t kCommandLimit = 4096;

using HidReport = std::array<uint8_t, MAX_BUFFER_LENGTH>;

struct HidScpiOutReport {
    bool more = false;  // the continuation flag: more reports of this command follow
    std::string text;   // up to the first NUL
};

// The bytes of an EP1 packet that may be read, from the chip's byte count: at most a report,
// and none for a count below 2 (no room for the flag).
size_t outReportLength(uint8_t byteCount);

// Decodes the first `length` bytes of a packet (length as outReportLength gives it).
HidScpiOutReport decodeOutReport(const uint8_t* bytes, size_t length);

// The input reports of one reply, in order. The reply is taken up to its first NUL and cut
// to replyBuffer - 1 bytes (room for the NUL).
std::vector<HidReport> frameReply(std::string_view reply, size_t replyBuffer = MAX_SCPI_RESPONSE);

// The text of the command being received. Past `limit` bytes the text is dropped and the
// command is marked overrun until it is taken.
class HidCommand {
public:
    explicit HidCommand(size_t limit = kCommandLimit) : m_limit(limit) {}
    size_t limit() const { return m_limit; }
    void append(std::string_view text);
    bool overrun() const { return m_overrun; }
    const std::string& text() const { return m_text; }
    // Starts the next command.
    void clear();

private:
    size_t m_limit;
    std::string m_text;
    bool m_overrun = false;
};

// The reply to a command that outgrew its limit, in the SCPI reply grammar.
std::string overrunReply();

}  // namespace hid_scpi
