// A console reporter that keeps each run's time per iteration, so a benchmark can print the
// ratio of two runs of the same program (a product path against its reference).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

class TimeReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                m_times[run.run_name.function_name] =
                    run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    // Milliseconds per iteration of a benchmark function, or 0 when it did not run.
    double ms(const std::string& function) const
    {
        const auto found = m_times.find(function);
        return found == m_times.end() ? 0.0 : found->second;
    }
    // Prints "<what>: <a / b> (<a> ms vs <b> ms)" when both ran.
    void ratio(const char* what, const std::string& a, const std::string& b) const
    {
        if (ms(a) > 0 && ms(b) > 0) std::printf("%s: %.2f (%.3f ms vs %.3f ms)\n", what, ms(a) / ms(b), ms(a), ms(b));
    }

private:
    std::map<std::string, double> m_times;
};

}  // namespace bench
