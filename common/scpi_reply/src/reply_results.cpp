#include "scpi_reply/reply_results.h"

#include <algorithm>

namespace kavri::scpi_reply {
namespace {

constexpr std::string_view kClosingOk = "+OK";
constexpr std::string_view kErrorMark = "-ERR";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The reply's own line end: a "\r\n" or "\n" with nothing after it.
bool lineEndAt(std::string_view reply, size_t at)
{
    const std::string_view rest = reply.substr(at);
    return rest == "\r\n" || rest == "\n";
}

// Where a definite-length block that begins at `at` ends (the end of the reply when it is cut
// short, `whole` false then); false when no block begins there. The header rule is the
// splitter's.
bool blockEnd(std::string_view reply, size_t at, size_t& end, bool* whole = nullptr)
{
    if (at + 1 >= reply.size() || reply[at] != '#' || reply[at + 1] < '1' || reply[at + 1] > '9') return false;
    const size_t digits = static_cast<size_t>(reply[at + 1] - '0');
    const size_t dataStart = at + 2 + digits;
    if (dataStart > reply.size()) return false;
    size_t length = 0;
    for (size_t i = at + 2; i < dataStart; ++i) {
        if (!isDigit(reply[i])) return false;
        length = length * 10 + static_cast<size_t>(reply[i] - '0');
    }
    end = dataStart + std::min(length, reply.size() - dataStart);
    if (whole != nullptr) *whole = length <= reply.size() - dataStart;
    return true;
}

// The closing quote of a quoted value that opens at `at` (doubled quotes stand for one), or
// npos when it is never closed.
size_t closingQuote(std::string_view reply, size_t at)
{
    for (size_t i = at + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') continue;
        if (i + 1 < reply.size() && reply[i + 1] == '"') {
            ++i;
            continue;
        }
        return i;
    }
    return std::string_view::npos;
}

ReplyItem itemOf(std::string_view text)
{
    ReplyItem item;
    item.text = text;
    item.kind = text.substr(0, kErrorMark.size()) == kErrorMark ? ReplyItem::Kind::Error : ReplyItem::Kind::Value;
    return item;
}

}  // namespace

bool ReplyResults::hasError() const
{
    return std::any_of(items.begin(), items.end(), [](const ReplyItem& item) { return item.isError(); });
}

std::string_view ReplyResults::firstError() const
{
    for (const ReplyItem& item : items)
        if (item.isError()) return item.text;
    return {};
}

std::string_view ReplyResults::firstValue() const
{
    return items.empty() ? std::string_view() : items.front().text;
}

ReplyResults readReplyResults(std::string_view reply)
{
    ReplyResults results;
    size_t itemStart = 0;
    bool afterSeparator = false;  // the open result follows a ";"
    size_t contentEnd = reply.size();
    bool valueStart = true;  // a quote here opens a quoted value
    size_t i = 0;
    while (i < reply.size()) {
        const char c = reply[i];
        if ((c == '\r' || c == '\n') && lineEndAt(reply, i)) {
            contentEnd = i;
            break;
        }
        size_t end = 0;
        if (c == '#' && blockEnd(reply, i, end)) {
            i = end;
            valueStart = false;
            // A result written after a block follows it with no ";".
            if (i < reply.size() && reply[i] != ';' && !lineEndAt(reply, i)) {
                results.items.push_back(itemOf(reply.substr(itemStart, i - itemStart)));
                itemStart = i;
                afterSeparator = false;
                valueStart = true;
            }
            continue;
        }
        if (c == ';') {
            results.items.push_back(itemOf(reply.substr(itemStart, i - itemStart)));
            itemStart = ++i;
            afterSeparator = true;
            valueStart = true;
            continue;
        }
        if (c == ',') {
            valueStart = true;
            ++i;
            continue;
        }
        if (valueStart && (c == ' ' || c == '\t')) {
            ++i;
            continue;
        }
        if (valueStart && c == '"') {
            const size_t close = closingQuote(reply, i);
            if (close != std::string_view::npos) {
                i = close + 1;
                valueStart = false;
                continue;
            }
        }
        valueStart = false;
        ++i;
    }
    if (contentEnd > 0 || !results.items.empty())
        results.items.push_back(itemOf(reply.substr(itemStart, contentEnd - itemStart)));

    results.body = reply.substr(0, contentEnd);
    if (!results.items.empty() && results.items.back().text == kClosingOk) {
        results.closedOk = true;
        results.items.pop_back();
        results.body = reply.substr(0, afterSeparator ? itemStart - 1 : itemStart);
        // Only an error written by the parser suppresses "+OK": a reply closed with it carries
        // none, whatever a text result begins with.
        for (ReplyItem& item : results.items) item.kind = ReplyItem::Kind::Value;
    }
    return results;
}

bool definiteBlock(std::string_view result, std::string_view& data)
{
    size_t end = 0;
    bool whole = false;
    if (!blockEnd(result, 0, end, &whole) || !whole || end != result.size()) return false;
    data = result.substr(2 + static_cast<size_t>(result[1] - '0'));
    return true;
}

}  // namespace kavri::scpi_reply
