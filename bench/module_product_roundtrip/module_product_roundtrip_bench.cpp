// Messages per second of the product's module_scpi_server on a module run by run-simulator.sh:
// `*IDN?`, a frequency setting, its query and a compound setting-and-query message, each
// against `*OPC?` on the same server and against the line-echo server in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "round_trip.h"
#include "simulated_module.h"
#include "testsupport/scpi_client.h"

namespace {

using kavri::testsupport::ScpiClient;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A number followed by `rest` and nothing else.
bool numberThen(const std::string& text, double value, const std::string& rest)
{
    char* end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    return end != text.c_str() && read == value && std::string(end) == rest;
}

// Round trips of `message`; the first reply must pass `valid`, every later one must equal it.
void productRoundTrips(benchmark::State& state, const std::string& message,
                       const std::function<bool(const std::string&)>& valid)
{
    if (!bench::sharedModule()->check(state)) return;
    ScpiClient client;
    std::string first;
    if (!bench::sharedModule()->connect(client) || !client.query(message, first) || !valid(first)) {
        state.SkipWithError(("\"" + message.substr(0, message.size() - 1) + "\": unexpected reply \"" +
                             first.substr(0, 80) + "\" " + client.errorText())
                                .c_str());
        return;
    }
    bench::roundTrips(state, client, message, first);
}

void BM_EchoServer(benchmark::State& state)
{
    bench::echoRoundTrips(state, "*OPC?");
}

void BM_Opc(benchmark::State& state)
{
    productRoundTrips(state, "*OPC?\n", [](const std::string& reply) { return reply == "1;+OK"; });
}

void BM_Idn(benchmark::State& state)
{
    productRoundTrips(state, "*IDN?\n", [](const std::string& reply) {
        size_t commas = 0;
        for (char c : reply) commas += c == ',';
        return commas == 3 && endsWith(reply, ";+OK");
    });
}

void BM_FreqSetting(benchmark::State& state)
{
    productRoundTrips(state, ":FREQ 1e9\n", [](const std::string& reply) { return reply == "+OK"; });
}

void BM_FreqQuery(benchmark::State& state)
{
    productRoundTrips(state, ":FREQ?\n", [](const std::string& reply) { return numberThen(reply, 1e9, ";+OK"); });
}

// Two settings and their two queries in one message.
void BM_Compound(benchmark::State& state)
{
    productRoundTrips(state, ":FREQ 2e9;:POW -10;:FREQ?;:POW?\n", [](const std::string& reply) {
        const size_t split = reply.find(';');
        return split != std::string::npos && numberThen(reply.substr(0, split), 2e9, "") &&
               numberThen(reply.substr(split + 1), -10, ";+OK");
    });
}

}  // namespace

BENCHMARK(BM_EchoServer)->UseRealTime();
BENCHMARK(BM_Opc)->UseRealTime();
BENCHMARK(BM_Idn)->UseRealTime();
BENCHMARK(BM_FreqSetting)->UseRealTime();
BENCHMARK(BM_FreqQuery)->UseRealTime();
BENCHMARK(BM_Compound)->UseRealTime();

int main(int argc, char** argv)
{
    bench::RateReporter reporter;
    return bench::runWithSharedModule(argc, argv, &reporter, [&reporter] {
        const double echo = reporter.rate("BM_EchoServer/real_time");
        const double opc = reporter.rate("BM_Opc/real_time");
        for (const char* name : {"BM_Opc", "BM_Idn", "BM_FreqSetting", "BM_FreqQuery", "BM_Compound"}) {
            const double rate = reporter.rate(std::string(name) + "/real_time");
            if (rate <= 0) continue;
            std::printf("%-15s %8.0f messages/s  %.2f of *OPC?  %.2f of the echo server\n", name + 3, rate,
                        opc > 0 ? rate / opc : 0.0, echo > 0 ? rate / echo : 0.0);
        }
    });
}
