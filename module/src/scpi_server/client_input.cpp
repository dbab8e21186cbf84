#include "client_input.h"

#include "output_queue/chunked_bytes.h"

#include <algorithm>
#include <cstring>

namespace module_server {

using kavri::appendChunked;
using kavri::chunkCapacity;
using kavri::ReturnedChunk;

namespace {

// Matches the parser reset text followed by nothing but blanks, over text given in pieces.
class ResetMatcher {
public:
    void feed(const char* data, size_t len)
    {
        for (size_t i = 0; i < len && m_match; ++i, ++m_index) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            m_match =
                m_index < kParserResetLength ? c == static_cast<unsigned char>(kParserResetText[m_index]) : c <= ' ';
        }
    }
    bool matched() const { return m_match && m_index >= kParserResetLength; }

private:
    size_t m_index = 0;
    bool m_match = true;
};

// The first piece of an unfinished message: one read.
constexpr size_t kFirstPieceSize = 2048;

}  // namespace

bool is_parser_reset_message(const char* data, size_t len)
{
    ResetMatcher matcher;
    matcher.feed(data, len);
    return matcher.matched();
}

// The unfinished message in pieces: it grows without copying what it holds, and each new
// piece holds at most a quarter of the text so far, so at most 1.25 bytes are held per byte
// of text (past the first piece). Doubling a single buffer would hold up to 2. Large pieces
// are returned to the system when the message ends, so an idle client holds nothing.
class ClientInput::PendingText {
public:
    explicit PendingText(size_t bound) : m_bound(bound) {}

    void append(const char* data, size_t len)
    {
        appendChunked(m_pieces, data, len, [this, len](size_t needed) {
            const size_t size = m_size + (len - needed);  // with what filled the last piece
            const size_t room = m_bound > size ? m_bound - size : 0;
            return std::max(needed, std::min(room, std::max(kFirstPieceSize, size / 4)));
        });
        m_size += len;
    }

    template <typename Visit>
    void forEachPiece(Visit visit) const
    {
        for (const ReturnedChunk& piece : m_pieces) visit(piece.data(), piece.size());
    }

    // Gives the memory back: a finished message leaves nothing behind.
    void release()
    {
        std::vector<ReturnedChunk>().swap(m_pieces);
        m_size = 0;
    }

    size_t size() const { return m_size; }
    size_t held() const { return chunkCapacity(m_pieces) + m_pieces.capacity() * sizeof(ReturnedChunk); }

private:
    size_t m_bound;
    std::vector<ReturnedChunk> m_pieces;
    size_t m_size = 0;
};

ClientInput::ClientInput(size_t bound) : m_bound(bound), m_pending(std::make_unique<PendingText>(bound))
{
    SCPI_MessageScanInit(&m_scan);
}

ClientInput::~ClientInput() = default;

void ClientInput::clear()
{
    m_pending->release();
    m_read.clear();
    m_skip.stop();
    SCPI_MessageScanInit(&m_scan);
}

size_t ClientInput::pendingSize() const
{
    return m_pending->size();
}

size_t ClientInput::heldBytes() const
{
    return m_pending->held() + m_read.heldBytes();
}

bool ClientInput::take(const char* data, size_t len, ClientInputSink& sink)
{
    return m_read.take(data, len,
                       [&](const char* bytes, size_t n, size_t& used) { return work(bytes, n, used, sink); });
}

bool ClientInput::next(ClientInputSink& sink)
{
    return m_read.next([&](const char* bytes, size_t n, size_t& used) { return work(bytes, n, used, sink); });
}

bool ClientInput::work(const char* data, size_t len, size_t& used, ClientInputSink& sink)
{
    used = 0;
    while (used < len) {
        const char* at = data + used;
        const size_t left = len - used;
        if (m_skip.active()) {
            used += m_skip.take(at, left);
            if (!m_skip.active()) SCPI_MessageScanInit(&m_scan);
            continue;
        }
        const size_t stop = SCPI_MessageScanToBlock(&m_scan, at, left);
        const size_t taken = stop == 0 ? left : stop;
        const uint64_t blockLeft = SCPI_MessageScanBlockLeft(&m_scan);
        const bool ended = stop != 0 && blockLeft == 0;
        const size_t held = m_pending->size();
        used += taken;
        // A message holds at most m_bound bytes with its newline, so an unfinished one that
        // reached the bound can never end in time; nor can one whose block header announces
        // more than fits, which is refused before the block's bytes come.
        if (held + taken > m_bound ||
            (!ended && (held + taken == m_bound || (stop != 0 && blockLeft >= m_bound - held - taken)))) {
            overflow(ended, sink);
            return true;
        }
        if (ended) {
            deliver(at, taken, sink);
            return true;
        }
        m_pending->append(at, taken);
    }
    return false;
}

void ClientInput::deliver(const char* tail, size_t len, ClientInputSink& sink)
{
    ResetMatcher reset;
    m_pending->forEachPiece([&](const char* data, size_t n) { reset.feed(data, n); });
    reset.feed(tail, len);
    if (reset.matched()) {
        m_pending->release();
        sink.onParserReset();
        return;
    }
    m_pending->forEachPiece([&](const char* data, size_t n) { sink.onMessagePiece(data, n, false); });
    sink.onMessagePiece(tail, len, true);
    m_pending->release();
}

void ClientInput::overflow(bool ended, ClientInputSink& sink)
{
    m_pending->release();
    // The scan covers every byte of the message so far, so the skip reads the rest of it as
    // the parser would: a newline inside its block or a quoted string does not end it.
    if (ended)
        SCPI_MessageScanInit(&m_scan);
    else
        m_skip.start(m_scan);
    sink.onOverflow();
}

}  // namespace module_server
