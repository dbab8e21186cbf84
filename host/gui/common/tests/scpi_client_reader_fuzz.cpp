// Fuzzes the SCPI client's reply reader: the first byte picks a query or a write and the read
// size, the rest arrives in reads of that size; each verdict starts the next request, as the
// client does.
#include "gui_common/scpi_client.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const bool isQuery = (data[0] & 1) != 0;
    const size_t readSize = 1 + (data[0] >> 1);
    ++data;
    --size;

    ScpiClient::Req req;
    req.isQuery = isQuery;
    for (size_t at = 0; at < size; at += readSize) {
        const size_t n = size - at < readSize ? size - at : readSize;
        const QByteArray read(reinterpret_cast<const char*>(data + at), static_cast<int>(n));
        const ScpiClient::ReadResult result = ScpiClient::readReply(req, read);

        check(req.buffer.size() <= ScpiClient::kMaxHeldBytes + static_cast<int>(readSize));
        check((req.blockDigits < 0) == (req.blockLength < 0));
        check(req.blockDigits == -1 || (req.blockDigits >= 1 && req.blockDigits <= 9));
        check(req.blockLength <= ScpiClient::kMaxReplyBytes);
        if (result.outcome == ScpiClient::ReadOutcome::Failed) check(!result.error.isEmpty());
        if (result.outcome == ScpiClient::ReadOutcome::Incomplete) check(result.error.isEmpty());
        if (result.outcome != ScpiClient::ReadOutcome::Incomplete) {
            req = ScpiClient::Req();
            req.isQuery = isQuery;
        }
    }

    return 0;
}
