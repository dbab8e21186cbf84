// The SCPI reply grammar, written by the module server and the host front end and read by
// the host's module link, the GUI and the test client. No sockets and no I/O here.
//
// One reply answers one message: its results joined by ";" (no ";" once a definite-length
// block "#<d><len><bytes>" has started), then "+OK" (";+OK" after results) unless an error
// was written or "+OK" is switched off, each error inline as `-ERR <code>, "<text>"`, and
// "\r\n" at the end.
//
// Writing: a ReplyAssembler collects what the parser writes into a 2048-byte buffer and hands
// the reply to its ReplySink in pieces:
//   - a piece that is not the last is always exactly 2048 bytes: a block reply leaves as soon
//     as the buffer fills, a long text when more text follows a full buffer;
//   - the last piece is marked `closing` and ends with the reply's "\n"; the closing text
//     is never cut off: what does not fit a full buffer goes on in the closing piece (which
//     may then hold no more than "+OK\r\n", "OK\r\n", "\r\n" or "\n", and is empty when
//     the line end of a block reply filled the piece before it);
//   - close() always produces exactly one closing piece; clear() produces none.
// The sink sees each piece once; its bytes are valid only during the call.
//
// Reading: a ReplySplitter finds where each reply ends in a byte stream: at the first "\r\n"
// outside a definite-length block. A block's bytes are skipped whole, whatever they hold; a
// "#" that is not followed by a digit 1-9 and that many length digits is plain text.
// ReplyBuffer keeps the received bytes for callers that want whole replies as strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavri::scpi_reply {

// Size of the reply buffer and of every piece but the last.
constexpr size_t kPieceSize = 2048;

// Where an assembled reply goes (a socket, a test recorder, ...).
class ReplySink {
public:
    virtual ~ReplySink() = default;
    // One piece of the current reply; `closing` marks its last piece.
    virtual void piece(const char* data, size_t len, bool closing) = 0;
};

class ReplyAssembler {
public:
    explicit ReplyAssembler(ReplySink& sink) : m_sink(sink) {}
    ReplyAssembler(const ReplyAssembler&) = delete;
    ReplyAssembler& operator=(const ReplyAssembler&) = delete;

    // Whether replies close with "+OK" (on unless switched off).
    void setAddingOk(bool on) { m_addingOk = on; }
    bool addingOk() const { return m_addingOk; }

    // Takes one write of the parser and answers the bytes taken (0 for no data). A write of
    // exactly "\r\n" is the message's own line end and is dropped: close() ends the reply.
    // `blockBytesToCome` is the parser's count of block bytes still to be written; a write
    // that begins with "#" while it is not 0 starts the reply's block mode.
    size_t write(const char* data, size_t len, size_t blockBytesToCome = 0);

    // Writes `-ERR <code>, "<text>"` as a result; this suppresses the reply's "+OK".
    void writeError(int16_t code, const char* text);
    // Marks the reply as failed without writing an error (an error already among the results,
    // such as a relayed one): the reply then closes without "+OK".
    void markErrorLine() { m_hadErrorLine = true; }

    // Ends the reply with its closing text and "\r\n" and hands over the closing piece.
    void close();

    // Forgets the reply without handing anything more to the sink.
    void clear();

    // An error was written into the current reply.
    bool hadErrorLine() const { return m_hadErrorLine; }
    // The current reply carries a definite-length block.
    bool blockActive() const { return m_blockActive; }

private:
    void append(const char* data, size_t len);
    void handOver(bool closing);
    void resetReply();

    ReplySink& m_sink;
    char m_buffer[kPieceSize];
    size_t m_fill = 0;
    bool m_replyHasText = false;  // bytes were written into this reply (handed over or buffered)
    char m_lastByte = 0;          // last byte written into this reply
    bool m_hadErrorLine = false;
    bool m_blockActive = false;
    bool m_addingOk = true;
};

// Cuts a byte stream into replies; keeps no bytes, only where it stands in the open reply.
class ReplySplitter {
public:
    // Scans the next bytes of the stream. Answers how many of them, up to and including the
    // reply's closing "\r\n", belong to the open reply when it ends within them (the splitter
    // then stands at the start of the next reply and the rest is not scanned yet), or 0 when
    // the reply is still open after all of them.
    size_t feed(const char* data, size_t len);

    // Starts over at the beginning of a reply (a new connection).
    void reset() { *this = ReplySplitter(); }

private:
    enum class State {
        Text,
        CarriageReturn,
        Hash,
        LengthDigits,
        BlockBytes
    };

    State m_state = State::Text;
    size_t m_digitsLeft = 0;  // length digits of a block header still to come
    size_t m_blockLeft = 0;   // block length while reading digits, then bytes still to skip
};

// Length of the first complete reply in `data` including its "\r\n", or 0 while incomplete.
size_t completeReplyLength(const char* data, size_t len);
inline size_t completeReplyLength(const std::string& text)
{
    return completeReplyLength(text.data(), text.size());
}

// Received bytes in, whole replies out.
class ReplyBuffer {
public:
    void append(const char* data, size_t len) { m_pending.append(data, len); }

    // Takes the next complete reply, without its "\r\n", out of the buffer; false while none
    // is complete.
    bool next(std::string& reply);

    // Received bytes that are not part of a reply taken yet; callers bound their streams by
    // its size.
    const std::string& pending() const { return m_pending; }

    void clear();

private:
    std::string m_pending;
    size_t m_scanned = 0;  // bytes of m_pending the splitter has seen
    ReplySplitter m_splitter;
};

}  // namespace kavri::scpi_reply
