// Reply assembly and reply splitting: a short query reply and a 100 kB block reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "scpi_reply/scpi_reply.h"

namespace {

using namespace kavri::scpi_reply;

constexpr size_t kBlockLength = 100000;

// Adds up the bytes of every piece the assembler hands out and counts replies by the pieces
// flagged as closing; both totals grow across all iterations.
class CountingSink final : public ReplySink {
public:
    void piece(const char* data, size_t len, bool closing) override
    {
        benchmark::DoNotOptimize(data);
        bytes += len;
        replies += closing ? 1 : 0;
    }
    size_t bytes = 0;
    size_t replies = 0;
};

// For 100000 the digits are "100000", six of them, giving "#6100000".
std::string blockHeader(size_t length)
{
    const std::string digits = std::to_string(length);
    return "#" + std::to_string(digits.size()) + digits;
}

// ":SOUR:FREQ?;POW?" as the parser writes it.
void writeShortReply(ReplyAssembler& assembler)
{
    assembler.write("1500000000", 10);
    assembler.write("-10.5", 5);
    assembler.write("\r\n", 2);
    assembler.close();
}

void writeBlockReply(ReplyAssembler& assembler, const std::string& header, const std::string& bytes)
{
    assembler.write(header.data(), header.size(), bytes.size());
    assembler.write(bytes.data(), bytes.size(), bytes.size());
    assembler.write("\r\n", 2);
    assembler.close();
}

void report(benchmark::State& state, size_t bytes)
{
    // Takes a total over the whole run, not a per-iteration figure; one reply per iteration is
    // counted as an item.
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetItemsProcessed(state.iterations());
}

void BM_AssembleShortReply(benchmark::State& state)
{
    CountingSink sink;
    ReplyAssembler assembler(sink);
    for (auto _ : state) writeShortReply(assembler);
    report(state, sink.bytes);
}

void BM_AssembleBlock100kB(benchmark::State& state)
{
    CountingSink sink;
    ReplyAssembler assembler(sink);
    const std::string header = blockHeader(kBlockLength);
    // The payload is all newlines, the same byte as a line ending, so the block's content matches
    // the terminator byte throughout.
    const std::string bytes(kBlockLength, '\n');
    for (auto _ : state) writeBlockReply(assembler, header, bytes);
    report(state, sink.bytes);
}

// The wire bytes of one reply, as the assembler wrote them.
class WireSink final : public ReplySink {
public:
    // Appends each piece in order; the closing flag is ignored because the sink receives only one
    // reply.
    void piece(const char* data, size_t len, bool) override { wire.append(data, len); }
    std::string wire;
};

// Reads the reply from the stream in reads of `readSize` bytes, as a client's socket gives them.
void split(benchmark::State& state, const std::string& wire, size_t readSize)
{
    // The buffer lives across iterations, so bytes left over from one pass would be joined to the
    // next pass's wire.
    ReplyBuffer buffer;
    std::string reply;
    for (auto _ : state) {
        // Cuts the wire into reads of readSize bytes, the last one shorter when the size does not
        // divide evenly; after each read every reply completed so far is taken out.
        for (size_t at = 0; at < wire.size(); at += readSize) {
            buffer.append(wire.data() + at, std::min(readSize, wire.size() - at));
            while (buffer.next(reply)) benchmark::DoNotOptimize(reply.data());
        }
    }
    // Bytes still pending after the loop mean the last read did not end on a reply boundary.
    if (!buffer.pending().empty()) state.SkipWithError("a reply was left incomplete");
    report(state, state.iterations() * wire.size());
}

void BM_SplitShortReply(benchmark::State& state)
{
    WireSink sink;
    ReplyAssembler assembler(sink);
    writeShortReply(assembler);
    // With readSize equal to the whole wire, each iteration appends the reply in a single read.
    split(state, sink.wire, sink.wire.size());
}

void BM_SplitBlock100kB(benchmark::State& state)
{
    WireSink sink;
    ReplyAssembler assembler(sink);
    writeBlockReply(assembler, blockHeader(kBlockLength), std::string(kBlockLength, '\n'));
    // The wire holds at least the 100000 block bytes, more than one 65536-byte read, so the reply
    // is completed only by a later read.
    split(state, sink.wire, 65536);
}

BENCHMARK(BM_AssembleShortReply);
BENCHMARK(BM_AssembleBlock100kB);
BENCHMARK(BM_SplitShortReply);
BENCHMARK(BM_SplitBlock100kB);

}  // namespace
