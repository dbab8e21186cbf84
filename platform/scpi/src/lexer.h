// Lexical rules shared by message splitting, command splitting and parameter tokens: quoted
// strings and definite-length blocks hide separators ("\n", ";", ",") inside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scpi {

// Keeps its state across calls, so text that arrives in pieces is scanned once.
class LexScanner {
public:
    void reset() { *this = LexScanner(); }

    // Index of the first `stop` byte outside strings and blocks in data[from, to), or `to`
    // when there is none yet (the state then covers everything up to `to`). With `significant`
    // given, it receives the end of the last byte scanned that is not a blank outside strings
    // and blocks (left alone when there is none). With `blockHeaderEnded` given, the scan also
    // stops right after the header of a definite-length block of length above 0, answers the
    // index after it and sets the flag.
    size_t scan(const char* data, size_t from, size_t to, int stop, size_t* significant = nullptr,
                bool* blockHeaderEnded = nullptr);

    static constexpr int kNoStop = -1;

    // Bytes of data[0, len) up to and including the newline that ends the current message, or
    // 0 when the message goes on past them. After an end the state is that of a new message.
    size_t messageEnd(const char* data, size_t len)
    {
        const size_t at = scan(data, 0, len, '\n');
        return at < len ? at + 1 : 0;
    }

    // As messageEnd, but it also stops right after a definite-length block's header: the bytes
    // up to there (blockBytesLeft() is then the announced length). 0 when data ends first.
    size_t messageOrBlockEnd(const char* data, size_t len)
    {
        bool headerEnded = false;
        const size_t at = scan(data, 0, len, '\n', nullptr, &headerEnded);
        if (headerEnded) return at;
        return at < len ? at + 1 : 0;
    }

    // Block bytes still expected by a started definite-length block (0 outside one).
    uint64_t blockBytesLeft() const { return m_state == State::BlockData ? m_remaining : 0; }

private:
    enum class State : uint8_t {
        Text,
        Quoted,
        Hash,
        BlockLength,
        BlockData,
        OpenBlock
    };
    State m_state = State::Text;
    char m_quote = 0;
    uint8_t m_digitsLeft = 0;
    uint64_t m_remaining = 0;
};

// First `stop` byte outside strings and blocks in the complete range [p, end), or end.
const char* findUnquoted(const char* p, const char* end, char stop);

// [p, end) without its trailing blanks; blanks that belong to a string or block stay.
const char* trimCommandEnd(const char* p, const char* end);

// Blanks of IEEE 488.2: every control byte and space, except the newline that ends a message.
inline bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 && u != '\n';
}

inline const char* skipBlanks(const char* p, const char* end)
{
    while (p < end && isBlank(*p)) ++p;
    return p;
}

inline const char* trimBlanksBack(const char* begin, const char* end)
{
    while (end > begin && (isBlank(end[-1]) || end[-1] == '\n')) --end;
    return end;
}

}  // namespace scpi
