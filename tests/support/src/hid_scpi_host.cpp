/*
 * Drives SCPI over HID reports on a simulated USB host. Commands are cut into fixed-size OUT
 * reports whose byte 1 flags that more follow. Replies are read from IN reports carrying a
 * two-byte count and zero-terminated text. sendHidReports and readHidReply poll every millisecond
 * within one bound and note how close they came to it.
 */
#include "testsupport/hid_scpi_host.h"

#include "testsupport/guard_margin.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace kavri::testsupport {

namespace {

// Offsets of the text in OUT and IN reports; byte 0 of an OUT report stays zero.
constexpr size_t kOutText = 2;
constexpr size_t kInText = 3;
constexpr size_t kOutTextBytes = kHidReportSize - kOutText;
constexpr std::chrono::milliseconds kPollPause{1};

}  // namespace

HidReportBytes hidOutReport(uint8_t flag, const std::string& text)
{
    HidReportBytes report(kHidReportSize, 0);
    report[1] = flag;
    std::memcpy(report.data() + kOutText, text.data(), std::min(text.size(), kOutTextBytes));
    return report;
}

std::vector<HidReportBytes> hidCommandReports(const std::string& command)
{
    std::vector<HidReportBytes> reports;
    // An empty command still gives one report, flagged last. A command exactly kOutTextBytes long
    // fits in one report with flag 0; one byte more gives two, the first flagged 1.
    for (size_t at = 0; at < command.size() || reports.empty(); at += kOutTextBytes) {
        const bool last = at + kOutTextBytes >= command.size();
        reports.push_back(hidOutReport(last ? 0 : 1, command.substr(at, kOutTextBytes)));
    }
    return reports;
}

unsigned hidReplyCount(const HidReportBytes& report)
{
    // Reads the little-endian count from bytes 1 and 2; 0xFFFF marks a report too short to hold
    // one.
    return report.size() < kInText ? 0xFFFFu : static_cast<unsigned>(report[1] | report[2] << 8);
}

bool hidReplyEnds(const HidReportBytes& report)
{
    // A reply ends with a full-size report that has a zero byte in its text.
    return report.size() == kHidReportSize && std::find(report.begin() + kInText, report.end(), 0) != report.end();
}

std::string hidReplyText(const std::vector<HidReportBytes>& reports)
{
    std::string text;
    for (const HidReportBytes& report : reports)
        for (size_t i = kInText; i < report.size(); ++i) {
            if (report[i] == 0) return text;
            text += static_cast<char>(report[i]);
        }
    return text;
}

bool sendHidReports(SimUsbHost& host, const std::vector<HidReportBytes>& reports, std::chrono::milliseconds bound,
                    std::string* failure)
{
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + bound;
    // The bound covers all reports together. A NAK is retried until the bound passes; any other
    // answer fails at once.
    for (size_t i = 0; i < reports.size(); ++i) {
        for (;;) {
            const UsbReply got = host.outReport(reports[i]);
            if (got.kind == UsbReply::Ack) break;
            if (got.kind != UsbReply::Nak || std::chrono::steady_clock::now() >= deadline) {
                if (failure)
                    *failure = "report " + std::to_string(i) +
                               (got.kind == UsbReply::Nak ? ": NAK until the bound" : ": not taken");
                return false;
            }
            std::this_thread::sleep_for(kPollPause);
        }
    }
    noteWaitMargin("HID reports taken", std::chrono::steady_clock::now() - started, bound);
    return true;
}

std::vector<HidReportBytes> readHidReply(SimUsbHost& host, std::chrono::milliseconds bound)
{
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + bound;
    std::vector<HidReportBytes> reports;
    // On timeout the reports read so far are returned, and no margin is noted.
    while (reports.empty() || !hidReplyEnds(reports.back())) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        const UsbReply got = host.inPoll();
        if (got.kind == UsbReply::Data)
            reports.push_back(got.data);
        else
            std::this_thread::sleep_for(kPollPause);
    }
    if (!reports.empty() && hidReplyEnds(reports.back()))
        noteWaitMargin("HID reply", std::chrono::steady_clock::now() - started, bound);
    return reports;
}

}  // namespace kavri::testsupport
