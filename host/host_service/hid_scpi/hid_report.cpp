/*
 * Decodes output packets into a continuation flag and text, collects that text per command in
 * HidCommand, and frames replies into zero-filled input reports. Once a command passes its limit
 * it stays overrun, ignoring further text until clear, and overrunReply gives the -363 error reply
 * to send in its place.
 */
#include "hid_report.h"

#include "scpi/scpi.h"
#include "scpi_reply/scpi_reply.h"

#include <algorithm>
#include <cstring>

namespace hid_scpi {

namespace {

constexpr int16_t kInputBufferOverrun = -363;

class StringSink final : public kavri::scpi_reply::ReplySink {
public:
    void piece(const char* data, size_t len, bool) override { m_text.append(data, len); }
    std::string m_text;
};

}  // namespace

size_t outReportLength(uint8_t byteCount)
{
    // A count of 1 gives 0, 2 gives 2, and 200 gives 64.
    return byteCount < kOutTextOffset ? 0 : std::min<size_t>(byteCount, MAX_BUFFER_LENGTH);
}

HidScpiOutReport decodeOutReport(const uint8_t* bytes, size_t length)
{
    HidScpiOutReport report;
    if (length < kOutTextOffset) return report;
    length = std::min(length, MAX_BUFFER_LENGTH);
    report.more = bytes[1] != 0;
    const auto* text = reinterpret_cast<const char*>(bytes + kOutTextOffset);
    // With no NUL the text ends at the packet end, so a 64-byte packet yields at most 62
    // characters.
    report.text.assign(text, strnlen(text, length - kOutTextOffset));
    return report;
}

std::vector<HidReport> frameReply(std::string_view reply, size_t replyBuffer)
{
    reply = reply.substr(0, std::min(reply.find('\0'), replyBuffer > 0 ? replyBuffer - 1 : 0));
    std::vector<HidReport> reports;
    size_t sent = 0;
    // R: the bytes still to send, the NUL included.
    for (size_t remaining = reply.size() + 1; remaining > 0;) {
        HidReport report{};
        // A 100-byte reply gives R 101: count 1 and 61 bytes, then R 40, count 0, 39 bytes and the
        // NUL.
        const size_t count = remaining / DATA_BYTES;
        report[DATA_OFFSET] = static_cast<uint8_t>(count & 0xFF);
        report[DATA_OFFSET + 1] = static_cast<uint8_t>(count >> 8);
        // The report's NUL is already there: the report starts as zeros.
        const size_t take = std::min(remaining, DATA_BYTES);
        const size_t textBytes = std::min(take, reply.size() - sent);
        std::memcpy(report.data() + kInTextOffset, reply.data() + sent, textBytes);
        sent += textBytes;
        remaining -= take;
        reports.push_back(report);
    }
    return reports;
}

void HidCommand::append(std::string_view text)
{
    if (m_overrun) return;
    // Exactly limit bytes are kept; one byte more drops the whole command.
    if (m_text.size() + text.size() > m_limit) {
        m_text.clear();
        m_text.shrink_to_fit();
        m_overrun = true;
        return;
    }
    m_text.append(text);
}

void HidCommand::clear()
{
    m_text.clear();
    m_overrun = false;
}

std::string overrunReply()
{
    StringSink sink;
    kavri::scpi_reply::ReplyAssembler assembler(sink);
    assembler.writeError(kInputBufferOverrun, SCPI_ErrorTranslate(kInputBufferOverrun));
    assembler.close();
    return sink.m_text;
}

}  // namespace hid_scpi
