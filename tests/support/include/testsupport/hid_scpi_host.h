// SCPI over the USB HID reports of the host board, as a USB host speaks it through SimUsbHost:
// a command goes out in 64-byte output reports (byte 1 the continuation flag, text from byte
// 2), the reply comes back in 64-byte input reports (bytes 1-2 a count, low byte first, text
// from byte 3) up to the report holding the reply's NUL.
#pragma once

#include "testsupport/sim_usb_host.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kavri::testsupport {

using HidReportBytes = std::vector<uint8_t>;

constexpr size_t kHidReportSize = 64;

// One output report: the flag, the text (cut to 62 bytes), zeros after it.
HidReportBytes hidOutReport(uint8_t flag, const std::string& text);
// A command of any length in reports of 62 text bytes, flag 1 on all but the last.
std::vector<HidReportBytes> hidCommandReports(const std::string& command);

// The count field of an input report.
unsigned hidReplyCount(const HidReportBytes& report);
// Whether an input report holds the reply's NUL (it is the reply's last).
bool hidReplyEnds(const HidReportBytes& report);
// The text of a run of input reports, up to the NUL.
std::string hidReplyText(const std::vector<HidReportBytes>& reports);

// Sends each report once the device took the one before it (a NAK is tried again). False,
// with a message in `failure`, on any other answer or when `bound` passes.
bool sendHidReports(SimUsbHost& host, const std::vector<HidReportBytes>& reports, std::chrono::milliseconds bound,
                    std::string* failure = nullptr);
// The input reports up to the one holding the NUL, polled until `bound` passes (then what
// came so far).
std::vector<HidReportBytes> readHidReply(SimUsbHost& host, std::chrono::milliseconds bound);

}  // namespace kavri::testsupport
