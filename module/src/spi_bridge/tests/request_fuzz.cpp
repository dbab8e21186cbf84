// Any bytes one read returns, taken as a request: the transfer carries exactly the bytes
// that arrived after the count field, never more than the count, and the answer is what the
// port clocked in; nothing is clocked when no byte is to be sent.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_spi_io.h"
#include "spi_bridge.h"
#include "testsupport/scoped_env.h"

namespace {

struct Harness {
    Harness()
    {
        state->rawAnswer.resize(spi_bridge::kBufferSize);
        for (size_t i = 0; i < state->rawAnswer.size(); ++i) state->rawAnswer[i] = static_cast<uint8_t>(i * 7 + 1);
        if (!bridge.spi_init()) std::abort();
    }
    // The port's built-in path needs a root; the scripted port never touches it.
    kavri::testsupport::ScopedEnv root{"KAVRI_ROOT", "/nonexistent/kavri-fuzz-root"};
    std::shared_ptr<FakeSpiState> state = std::make_shared<FakeSpiState>();
    FILE* log = std::fopen("/dev/null", "w");
    spi_bridge::SpiBridge bridge{std::make_unique<FakeSpiIo>(state), log};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness harness;
    // One read takes at most the receive buffer.
    std::vector<uint8_t> request(data, data + std::min(size, spi_bridge::kBufferSize));
    harness.state->transfers.clear();
    const auto transfer = harness.bridge.transferRequest(request.data(), request.size());

    const size_t carried = request.size() < 2 ? 0 : request.size() - 2;
    const uint32_t field = request.size() < 2 ? 0 : uint32_t(request[0]) << 8 | request[1];
    if (transfer.count > carried || transfer.count > field) std::abort();
    if (transfer.count != std::min<size_t>(carried, field)) std::abort();
    if (transfer.count == 0) {
        if (transfer.received != nullptr || !harness.state->transfers.empty()) std::abort();
        return 0;
    }
    if (harness.state->transfers.size() != 1) std::abort();
    const auto& sent = harness.state->transfers[0].tx;
    if (sent.size() != transfer.count || std::memcmp(sent.data(), request.data() + 2, transfer.count) != 0)
        std::abort();
    if (transfer.received == nullptr) std::abort();
    // The scripted port answers lead bytes of its register commands from its registers.
    const uint8_t lead = request[2];
    const bool registerCommand = lead >= SpiDrv::CMD_WRITE_REG && lead <= SpiDrv::CMD_WRITE_RANDOM;
    if (!registerCommand && std::memcmp(transfer.received, harness.state->rawAnswer.data(), transfer.count) != 0)
        std::abort();
    harness.bridge.logReply(transfer);
    return 0;
}
