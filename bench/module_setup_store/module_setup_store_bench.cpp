// Stored setups on a module run by run-simulator.sh (the product's module_scpi_server and
// board-support library). `:SYST:SET:STOR` against an atomic replacement (temporary file,
// fsync, rename, folder sync) of the same bytes in the same folder: the floor any durable
// store stands on. `:SYST:SET:REC` against the same settings sent as one compound message.
// The setup holds every stashed position of the data base. Each pair is timed in turns, so
// the ratio holds however busy the disk is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "posix/atomic_file.h"
#include "round_trip.h"
#include "simulated_module.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::ScpiClient;

const std::string kSetupFile = "1_db_stash.txt";

// A setting's command as a message takes it: the pattern without its optional parts.
std::string commandOf(const std::string& pattern)
{
    std::string command;
    int depth = 0;
    for (char c : pattern) {
        if (c == '[')
            ++depth;
        else if (c == ']')
            --depth;
        else if (depth == 0)
            command += c;
    }
    return command;
}

// The settings of a stored setup as one message, in the order a recall applies them: lines
// "<position>#<pattern>#<count>", then "{", one "<i>#<name>#<type>#<value>" per parameter, "}".
std::string settingsMessage(const std::string& setup)
{
    std::istringstream lines(setup);
    std::string line;
    std::string message;
    std::string command;
    std::string values;
    while (std::getline(lines, line)) {
        if (line == "{") {
            values.clear();
        } else if (line == "}") {
            message += (message.empty() ? "" : ";") + command + " " + values;
        } else if (line.find('#') != std::string::npos) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '#');) fields.push_back(field);
            if (fields.size() == 3)
                command = commandOf(fields[1]);
            else if (fields.size() >= 4)
                values += (values.empty() ? "" : ",") + fields[3];
        }
    }
    return message + "\n";
}

// A stored setup of every stashed position, some of them away from their defaults.
bool storeSetup(benchmark::State& state, ScpiClient& client)
{
    return bench::exchange(state, client, ":FREQ 2.5e9;:POW -7.5;:PHAS 12\n", "+OK") &&
           bench::exchange(state, client, ":SYST:SET:STOR 1\n", "+OK");
}

// Connects to the module, which then holds that setup.
bool connectWithSetup(benchmark::State& state, ScpiClient& client)
{
    const bench::SimulatedModule& module = *bench::sharedModule();
    if (!module.check(state)) return false;
    if (!module.connect(client)) {
        state.SkipWithError(("cannot connect to the module: " + client.errorText()).c_str());
        return false;
    }
    return storeSetup(state, client);
}

// The stored setup's bytes.
std::string setupBytes()
{
    return kavri::testsupport::readWholeFile(bench::sharedModule()->configFile(kSetupFile));
}

using Clock = std::chrono::steady_clock;

// Times `product` against `reference`, one after the other in every iteration, so both meet
// the same load of the machine and its disk: the iteration's time is the product's; counters
// give both per call and their ratio.
void alternate(benchmark::State& state, const std::function<bool()>& product, const std::function<bool()>& reference)
{
    double productSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!product()) return;
        const Clock::time_point between = Clock::now();
        if (!reference()) return;
        const double seconds = std::chrono::duration<double>(between - start).count();
        productSeconds += seconds;
        referenceSeconds += std::chrono::duration<double>(Clock::now() - between).count();
        state.SetIterationTime(seconds);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms"] = productSeconds * 1e3 / n;
    state.counters["reference_ms"] = referenceSeconds * 1e3 / n;
    state.counters["ratio"] = referenceSeconds > 0 ? productSeconds / referenceSeconds : 0.0;
}

// `:SYST:SET:STOR` against an atomic replacement of the same bytes in the same folder.
void BM_SetupStore(benchmark::State& state)
{
    ScpiClient client;
    if (!connectWithSetup(state, client)) return;
    const std::string bytes = setupBytes();
    const std::string path = bench::sharedModule()->configFile("bench_reference.txt");
    kavri::ReplaceOptions options;
    options.keepExistingMode = true;
    options.keepExistingOwner = true;
    alternate(
        state, [&] { return bench::exchange(state, client, ":SYST:SET:STOR 1\n", "+OK"); },
        [&] {
            if (kavri::replaceFile(path, bytes.data(), bytes.size(), options).written) return true;
            state.SkipWithError(("cannot replace " + path).c_str());
            return false;
        });
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

// `:SYST:SET:REC` against the setup's settings sent as one message.
void BM_SetupRecall(benchmark::State& state)
{
    ScpiClient client;
    if (!connectWithSetup(state, client)) return;
    const std::string message = settingsMessage(setupBytes());
    alternate(
        state, [&] { return bench::exchange(state, client, ":SYST:SET:REC 1\n", "+OK"); },
        [&] { return bench::exchange(state, client, message, "+OK"); });
    state.counters["settings"] = static_cast<double>(std::count(message.begin(), message.end(), ';') + 1);
}

}  // namespace

BENCHMARK(BM_SetupStore)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SetupRecall)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    return bench::runWithSharedModule(argc, argv);
}
