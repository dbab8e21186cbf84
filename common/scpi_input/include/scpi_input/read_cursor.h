// The bytes of one read that a server has not worked through yet. A read is worked through
// one message at a time, so each client gets one message per turn: take() works on the read's
// own bytes and keeps only what is left for a later turn; next() works on from the kept bytes
// and gives their memory back once all of them are worked through.
//
// `work(data, len, used)` works through data until one thing happens for the server (true) or
// data ends (false), and sets `used` to the count of bytes it worked through.
#pragma once

#include <cstddef>
#include <vector>

namespace kavri::scpi_input {

class ReadCursor {
public:
    // Bytes of an earlier read must have been worked through.
    template <typename Work>
    bool take(const char* data, size_t len, Work&& work)
    {
        size_t used = 0;
        const bool happened = work(data, len, used);
        // Only what waits for a later turn is copied; most reads are worked through at once.
        if (used < len) {
            m_read.assign(data + used, data + len);
            m_offset = 0;
        }
        return happened;
    }

    template <typename Work>
    bool next(Work&& work)
    {
        if (!hasUnread()) return false;
        size_t used = 0;
        const bool happened = work(m_read.data() + m_offset, m_read.size() - m_offset, used);
        m_offset += used;
        if (!hasUnread()) clear();
        return happened;
    }

    bool hasUnread() const { return m_offset < m_read.size(); }
    // Forgets the bytes not worked through and gives their memory back.
    void clear()
    {
        std::vector<char>().swap(m_read);
        m_offset = 0;
    }
    size_t heldBytes() const { return m_read.capacity(); }

private:
    std::vector<char> m_read;  // the rest of the last read
    size_t m_offset = 0;       // how far next() has worked through it
};

}  // namespace kavri::scpi_input
