// Reading one reply of the SCPI reply grammar (scpi_reply.h) into what it says: its results,
// the errors written inline among them, and whether "+OK" closed it. No I/O here.
//
// The results are separated by ";". A ";" inside a quoted value ("..." with doubled quotes,
// opening at the start of a value, that is after ";" or "," and blanks) or inside a
// definite-length block "#<d><len><bytes>" separates nothing, and neither a "+OK" nor a
// "-ERR" there means anything. A quote that is never closed is plain text; a block cut short
// runs to the end of the reply. Results written after a block follow it with or without ";"
// (the writer separates nothing once a block started, so a value and an error written after
// it in turn read as one result; such a reply still lacks its "+OK").
// The reply is closed when its last result is exactly "+OK"; that "+OK" is not a result. A
// closed reply holds no error: the writer closes only a reply no error was written into, so a
// text result that begins with "-ERR" there is a value. In a reply without "+OK" a result is an
// error exactly when it begins with "-ERR" (letters inside a value never make one); the missing
// "+OK" alone makes no error (a writer may be configured never to send it).
// A "\r\n" (or "\n") that ends the reply is not part of it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace kavri::scpi_reply {

struct ReplyItem {
    enum class Kind {
        Value,
        Error
    };
    Kind kind = Kind::Value;
    std::string_view text;  // as it stands in the reply, without the separating ";"

    bool isError() const { return kind == Kind::Error; }
};

// Views into the text that was read: valid while that text lives unchanged.
struct ReplyResults {
    std::vector<ReplyItem> items;  // results and inline errors in reply order
    bool closedOk = false;         // the reply ends with "+OK"
    // The reply without its closing "+OK" (and the ";" before it) and without its line end:
    // what a relay of the reply puts among its own results.
    std::string_view body;

    bool hasError() const;
    // The first error's text, or empty without one.
    std::string_view firstError() const;
    // The first result's text (empty when there is none): the value of a one-query reply.
    std::string_view firstValue() const;
};

ReplyResults readReplyResults(std::string_view reply);

// True when `result` is one whole definite-length block and nothing else; `data` then holds
// its bytes.
bool definiteBlock(std::string_view result, std::string_view& data);

}  // namespace kavri::scpi_reply
