// The HID report codec byte for byte: output reports to command text, replies to input reports.
#include "hid_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace hid_scpi;

// The count field of an input report.
unsigned countOf(const HidReport& report)
{
    // The count is little-endian in bytes 1 and 2; bytes 0x43 and 0x00, for example, give 67.
    return report[1] | report[2] << 8;
}

// The reply text carried by a run of reports, up to the NUL, and whether a NUL came.
std::string textOf(const std::vector<HidReport>& reports, bool& ended)
{
    std::string text;
    ended = false;
    for (const HidReport& report : reports)
        for (size_t i = kInTextOffset; i < report.size() && !ended; ++i) {
            if (report[i] == 0)
                ended = true;
            else
                text += static_cast<char>(report[i]);
        }
    return text;
}

std::string replyOf(size_t length)
{
    std::string reply;
    // Bytes cycle through 90 characters from '!' upward, so a reply never contains a NUL.
    for (size_t i = 0; i < length; ++i) reply += static_cast<char>('!' + i % 90);
    return reply;
}

TEST(HidReplyFraming, CountsAndBytesPerReport)
{
    struct Case {
        size_t length;
        std::vector<unsigned> counts;
        size_t lastTextBytes;  // reply bytes in the last report, before its NUL
    };
    std::vector<unsigned> longCounts;
    // Counts 67 down to 0: one for each of the 68 reports a 4095-byte reply needs.
    for (unsigned count = 67;; --count) {
        longCounts.push_back(count);
        if (count == 0) break;
    }
    // The cases fix 61 text bytes per report. The count is the bytes still to send, NUL included,
    // divided by 61 and rounded down: for 121 bytes, 122/61 gives 2, then 61/61 gives 1. A 60-byte
    // reply plus its NUL fills one report exactly, so it reports count 1.
    const Case cases[] = {
        {0, {0}, 0},     {5, {0}, 5},       {59, {0}, 59},     {60, {1}, 60},
        {61, {1, 0}, 0}, {100, {1, 0}, 39}, {121, {2, 1}, 60}, {4095, longCounts, 4095 - 67 * 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string reply = replyOf(c.length);
        const std::vector<HidReport> reports = frameReply(reply);
        ASSERT_EQ(reports.size(), c.counts.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(countOf(reports[i]), c.counts[i]) << "report " << i;
            // Byte 0 of every input report is zero.
            EXPECT_EQ(reports[i][0], 0);
        }
        bool ended = false;
        EXPECT_EQ(textOf(reports, ended), reply);
        EXPECT_TRUE(ended);
        // Every report but the last is full of text; the last holds the rest, the NUL, zeros.
        for (size_t i = 0; i + 1 < reports.size(); ++i)
            for (size_t b = kInTextOffset; b < MAX_BUFFER_LENGTH; ++b) EXPECT_NE(reports[i][b], 0);
        const HidReport& last = reports.back();
        // After the last report's text, its NUL and every byte up to MAX_BUFFER_LENGTH must be
        // zero.
        for (size_t b = kInTextOffset + c.lastTextBytes; b < MAX_BUFFER_LENGTH; ++b) EXPECT_EQ(last[b], 0) << b;
    }
}

TEST(HidReplyFraming, ShortReplyIsOneReportWithItsNul)
{
    const std::vector<HidReport> reports = frameReply("+OK\r\n");
    ASSERT_EQ(reports.size(), 1u);
    // Byte 0 is zero, bytes 1 and 2 hold count 0, then come the five reply bytes and the NUL.
    const HidReport expected = {0, 0, 0, '+', 'O', 'K', '\r', '\n', 0};
    EXPECT_EQ(reports[0], expected);
}

TEST(HidReplyFraming, LongRepliesAreCutAndANulEndsTheText)
{
    struct Case {
        std::string reply;
        std::string carried;
    };
    // Replies are cut to 4095 bytes, and an embedded NUL ends the text early: "#13ab\0cd" carries
    // only "#13ab", and a leading NUL carries nothing.
    const Case cases[] = {
        {replyOf(4096), replyOf(4095)},
        {replyOf(9000), replyOf(4095)},
        {std::string("#13ab\0cd\r\n", 10), "#13ab"},
        {std::string("\0x", 2), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.size());
        const std::vector<HidReport> reports = frameReply(c.reply);
        bool ended = false;
        EXPECT_EQ(textOf(reports, ended), c.carried);
        EXPECT_TRUE(ended);
        // One more report than whole text blocks, so the NUL always has room: 4095/61 gives 67, so
        // 68 reports.
        EXPECT_EQ(reports.size(), c.carried.size() / DATA_BYTES + 1);
    }
}

TEST(HidOutReport, FlagTextAndByteCounts)
{
    std::vector<uint8_t> packet(MAX_BUFFER_LENGTH, 'a');
    // Byte 1 is the flag, where 0 means no more reports; text starts at byte 2, so the NUL at byte
    // 10 leaves eight 'a's.
    packet[0] = 0x55;
    packet[1] = 0;
    packet[10] = 0;  // a NUL at byte 10 ends the text
    const std::vector<uint8_t> full = [] {
        std::vector<uint8_t> bytes(MAX_BUFFER_LENGTH, 'z');
        bytes[1] = 7;
        return bytes;
    }();
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        uint8_t byteCount;
        bool more;
        std::string text;
    };
    // outReportLength caps counts at the report size, so 200 and 255 read all 64 bytes and give 62
    // text bytes. Count 5 keeps bytes 2 to 4, count 2 keeps only the flag, and counts 1 and 0
    // leave no flag, so the report is read as the last.
    const Case cases[] = {
        {"NUL at byte 10", &packet, 64, false, "aaaaaaaa"},
        {"full report, flag 7", &full, 64, true, std::string(62, 'z')},
        {"count 200 is a full report", &full, 200, true, std::string(62, 'z')},
        {"count 255", &full, 255, true, std::string(62, 'z')},
        {"count 5", &full, 5, true, "zzz"},
        {"count 2: flag only", &full, 2, true, ""},
        {"count 1: empty last report", &full, 1, false, ""},
        {"count 0: empty last report", &full, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t length = outReportLength(c.byteCount);
        EXPECT_LE(length, MAX_BUFFER_LENGTH);
        const HidScpiOutReport report = decodeOutReport(c.bytes->data(), length);
        EXPECT_EQ(report.more, c.more);
        EXPECT_EQ(report.text, c.text);
    }
}

TEST(HidCommand, JoinsTextsUpToTheLimitAndDropsALongerCommand)
{
    HidCommand command;
    command.append(":FREQ ");
    command.append("1e9");
    EXPECT_EQ(command.text(), ":FREQ 1e9");
    EXPECT_FALSE(command.overrun());
    command.clear();

    // Text that reaches exactly kCommandLimit is kept; one byte more sets overrun and empties the
    // text, and later appends keep it empty until clear.
    command.append(std::string(kCommandLimit - 1, 'a'));
    command.append("b");
    EXPECT_FALSE(command.overrun());
    EXPECT_EQ(command.text().size(), kCommandLimit);
    command.append("c");
    EXPECT_TRUE(command.overrun());
    EXPECT_TRUE(command.text().empty());
    command.append("more text of the same command");
    EXPECT_TRUE(command.overrun());
    EXPECT_TRUE(command.text().empty());

    command.clear();
    EXPECT_FALSE(command.overrun());
    command.append("*IDN?");
    EXPECT_EQ(command.text(), "*IDN?");
}

TEST(HidCommand, OverrunReplyIsTheInputBufferError)
{
    // An overrun is answered with the SCPI error -363 line in place of a reply.
    EXPECT_EQ(overrunReply(), "-ERR -363, \"Input buffer overrun\"\r\n");
}

}  // namespace
