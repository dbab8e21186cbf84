// The reply reader of ScpiClient: bytes in, a verdict on the head request out.
#include "gui_common/scpi_client.h"

#include <algorithm>

namespace {

constexpr int kBlockIncomplete = 0;
constexpr int kBlockComplete = 1;
constexpr int kNotABlock = 2;

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The line that starts at `from`, "\n" included; `from` moves past it. False when no "\n"
// follows. The search starts at `searchFrom` when that lies further on: bytes searched by an
// earlier read are not searched again, so a long line arriving in many reads costs linear time.
bool nextLine(const QByteArray& buffer, int& from, QByteArray& line, int searchFrom = 0)
{
    const int end = buffer.indexOf('\n', std::max(from, searchFrom));
    if (end < 0) return false;
    line = buffer.mid(from, end + 1 - from);
    from = end + 1;
    return true;
}

ScpiClient::ReadResult finished()
{
    return {ScpiClient::ReadOutcome::Finished, QString()};
}

ScpiClient::ReadResult failed(const QString& error)
{
    return {ScpiClient::ReadOutcome::Failed, error};
}

// Takes the payload of a block whose header is consumed.
int takePayload(ScpiClient::Req& req, QByteArray& payload, QString& error)
{
    if (req.buffer.size() > ScpiClient::kMaxReplyBytes) {
        error = QStringLiteral("reply-too-large");
        return kNotABlock;
    }
    if (req.buffer.size() < req.blockLength) return kBlockIncomplete;
    const int length = static_cast<int>(req.blockLength);
    payload = req.buffer.left(length);
    req.buffer.remove(0, length);
    if (req.buffer.startsWith('\n')) req.buffer.remove(0, 1);
    req.blockDigits = -1;
    req.blockLength = -1;
    return kBlockComplete;
}

}  // namespace

bool ScpiClient::tryExtractLine(QByteArray& buffer, QByteArray& line)
{
    int from = 0;
    if (!nextLine(buffer, from, line)) return false;
    buffer.remove(0, from);
    return true;
}

int ScpiClient::classifyLine(const QByteArray& line)
{
    if (line == "+OK") return kLineOk;
    if (line.startsWith("-ERR")) return kLineError;
    return kLineOther;
}

int ScpiClient::parseBlock(Req& req, QByteArray& payload, QString& error)
{
    if (req.blockDigits >= 0 && req.blockLength >= 0) return takePayload(req, payload, error);

    const QByteArray& buffer = req.buffer;
    if (buffer.isEmpty() || buffer.at(0) != '#') return kNotABlock;
    if (buffer.size() == 1) return kBlockIncomplete;
    if (!isAsciiDigit(buffer.at(1))) {
        error = QStringLiteral("invalid-block-format(nd)");
        return kNotABlock;
    }
    const int digits = buffer.at(1) - '0';
    if (digits == 0) {
        // "#0" has no length: the reply is read as a line.
        error.clear();
        return kNotABlock;
    }
    if (buffer.size() < digits + 2) return kBlockIncomplete;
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
    req.buffer.remove(0, digits + 2);
    req.buffer.reserve(static_cast<int>(length));  // the payload arrives without regrowing
    return takePayload(req, payload, error);
}

ScpiClient::ReadResult ScpiClient::readReply(Req& req, const QByteArray& bytes)
{
    req.buffer.append(bytes);
    if (req.buffer.size() > kMaxReplyBytes) return failed(QStringLiteral("reply-too-large"));

    if (req.isQuery && ((!req.buffer.isEmpty() && req.buffer.at(0) == '#') || req.blockDigits >= 0)) {
        req.searched = 0;  // the block path may cut the buffer
        QByteArray payload;
        QString error;
        const int block = parseBlock(req, payload, error);
        if (block == kBlockComplete) {
            req.buffer = payload;
            return finished();
        }
        if (block == kBlockIncomplete) return {};
        if (!error.isEmpty()) return failed(error);
    }

    // Lines are taken from the front; what ends the request goes with its buffer.
    int from = 0;
    QByteArray line;
    while (nextLine(req.buffer, from, line, req.searched)) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        const int kind = classifyLine(line);
        if (kind == kLineError) return failed(QString::fromUtf8(line));
        if (kind == kLineOk) {
            if (req.isQuery) continue;  // the "+OK" that closes a query's values
            return finished();
        }
        if (req.isQuery) {
            req.buffer = line;
            return finished();
        }
    }
    req.buffer.remove(0, from);
    req.searched = req.buffer.size();
    return {};
}
