// Plain requests from the host's module client, the reference a host path is measured against.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "instrument_sdk/Scpi_Kavrix.h"

namespace bench {

// One request to a module; false (and the benchmark skipped) unless it answers "+OK".
inline bool requestModule(benchmark::State& state, ::Scpi_Kavrix& kavrix, int module, const std::string& message)
{
    const std::string reply =
        ::Scpi_Kavrix::SendSCPIKavriX(message.data(), static_cast<int>(message.size()), kavrix.moduleAddress(module),
                                      static_cast<int>(kavrix.modulePort(module)));
    if (reply == "+OK\r\n") return true;
    state.SkipWithError(("unexpected reply: " + reply.substr(0, 80)).c_str());
    return false;
}

}  // namespace bench
