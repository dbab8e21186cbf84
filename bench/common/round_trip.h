// Round trips of one SCPI client, counted as messages per second, and a console reporter
// that keeps each run's rate so a benchmark can print its ratio to the echo server's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport/echo_server.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"

namespace bench {

// Iterations per second as "messages_per_second" (times perIteration when one iteration
// carries several messages).
inline void countRate(benchmark::State& state, double perIteration = 1.0)
{
    state.counters["messages_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * perIteration, benchmark::Counter::kIsRate);
}

inline void roundTrips(benchmark::State& state, kavri::testsupport::ScpiClient& client, const std::string& message,
                       const std::string& expected)
{
    std::string reply;
    for (auto _ : state) {
        if (!client.query(message, reply) || reply != expected) {
            state.SkipWithError(("unexpected reply: " + reply.substr(0, 80) + client.errorText()).c_str());
            return;
        }
    }
    countRate(state);
}

// The ceiling: the same round trips against the line-echo server (a text and its line end
// come back as one reply).
inline void echoRoundTrips(benchmark::State& state, const std::string& text)
{
    auto port = kavri::testsupport::PortLease::acquire();
    kavri::testsupport::EchoServer echo(port ? port->port() : 0);
    kavri::testsupport::ScpiClient client;
    if (!port || !echo.ok() || !client.connect("127.0.0.1", port->port())) {
        state.SkipWithError("echo server did not start");
        return;
    }
    roundTrips(state, client, text + "\r\n", text);
}

class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("messages_per_second");
            if (rate != run.counters.end() && !run.error_occurred) rates[run.benchmark_name()] = rate->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Messages per second of a run ("BM_x/real_time"), or 0 when it has none.
    double rate(const std::string& name) const
    {
        const auto found = rates.find(name);
        return found == rates.end() ? 0.0 : found->second;
    }
    // Prints "<what>: <top / bottom> (<top> vs <bottom> <unit>)" when both runs have a rate;
    // scale turns messages per second into another unit (bytes, elements).
    void printRatio(const char* what, const std::string& top, const std::string& bottom,
                    const char* unit = "messages per second", double scale = 1.0) const
    {
        const double a = rate(top) * scale;
        const double b = rate(bottom) * scale;
        if (a > 0 && b > 0) std::printf("%s: %.2f (%.1f vs %.1f %s)\n", what, a / b, a, b, unit);
    }
    std::map<std::string, double> rates;
};

}  // namespace bench
