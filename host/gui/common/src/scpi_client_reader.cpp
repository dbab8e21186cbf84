// The reply reader of ScpiClient: bytes in, a verdict on the head request out. Replies are cut
// from the stream by the reply grammar's splitter and read by its result reader.
#include "gui_common/scpi_client.h"

#include <string_view>

#include "scpi_reply/reply_results.h"

namespace {

using kavri::scpi_reply::ReplyResults;

constexpr int kHeaderIncomplete = 0;
constexpr int kHeaderValid = 1;
constexpr int kNotABlock = 2;

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

ScpiClient::ReadResult finished()
{
    return {ScpiClient::ReadOutcome::Finished, QString()};
}

ScpiClient::ReadResult failed(const QString& error)
{
    return {ScpiClient::ReadOutcome::Failed, error};
}

QByteArray bytesOf(std::string_view text)
{
    return QByteArray(text.data(), static_cast<int>(text.size()));
}

}  // namespace

int ScpiClient::checkBlockHeader(Req& req, QString& error)
{
    const QByteArray& buffer = req.buffer;
    if (buffer.isEmpty() || buffer.at(0) != '#') return kNotABlock;
    if (buffer.size() == 1) return kHeaderIncomplete;
    if (!isAsciiDigit(buffer.at(1))) {
        error = QStringLiteral("invalid-block-format(nd)");
        return kNotABlock;
    }
    const int digits = buffer.at(1) - '0';
    if (digits == 0) {
        // "#0" has no length: the reply is read as text.
        error.clear();
        return kNotABlock;
    }
    if (buffer.size() < digits + 2) return kHeaderIncomplete;
    for (int i = 2; i < digits + 2; ++i) {
        if (!isAsciiDigit(buffer.at(i))) {
            error = QStringLiteral("invalid-block-format(len-digit)");
            return kNotABlock;
        }
    }
    bool converted = false;
    const qint64 length = buffer.mid(2, digits).toLongLong(&converted, 10);
    if (!converted) {
        error = QStringLiteral("invalid-block-len");
        return kNotABlock;
    }
    if (length < 0 || length > kMaxReplyBytes) {
        error = QStringLiteral("block-len-out-of-range");
        return kNotABlock;
    }
    req.blockDigits = digits;
    req.blockLength = length;
    req.buffer.reserve(static_cast<int>(length) + digits + 2);  // the payload arrives without regrowing
    return kHeaderValid;
}

ScpiClient::ReadResult ScpiClient::readReply(Req& req, const QByteArray& bytes)
{
    req.buffer.append(bytes);
    if (req.buffer.size() > kMaxHeldBytes) return failed(QStringLiteral("reply-too-large"));

    // A bad block header fails the query at once, before its bytes are waited for.
    if (req.isQuery && req.blockDigits < 0 && req.buffer.startsWith('#')) {
        QString error;
        if (checkBlockHeader(req, error) == kNotABlock && !error.isEmpty()) return failed(error);
    }

    for (;;) {
        const size_t end = req.splitter.feed(req.buffer.constData() + req.scanned,
                                             static_cast<size_t>(req.buffer.size() - req.scanned));
        if (end == 0) {
            req.scanned = req.buffer.size();
            return {};
        }
        // The reply without its "\r\n"; what ends the request goes with its buffer.
        const int length = req.scanned + static_cast<int>(end);
        const QByteArray reply = req.buffer.left(length - 2).trimmed();
        req.buffer.remove(0, length);
        req.scanned = 0;

        const ReplyResults results =
            kavri::scpi_reply::readReplyResults(std::string_view(reply.constData(), static_cast<size_t>(reply.size())));
        if (results.hasError()) return failed(QString::fromUtf8(bytesOf(results.firstError()).trimmed()));
        if (!req.isQuery) {
            if (results.closedOk) return finished();
            continue;  // not this write's answer
        }
        if (results.items.empty()) continue;  // an empty line or a bare "+OK"
        std::string_view data;
        req.buffer = kavri::scpi_reply::definiteBlock(results.items.front().text, data) ? bytesOf(data) : reply;
        req.blockDigits = -1;
        req.blockLength = -1;
        return finished();
    }
}
