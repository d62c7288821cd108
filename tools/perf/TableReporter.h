#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

namespace kestrum::perf
{

// Prints one row per case: real-time factor and CPU nanoseconds per stereo sample. With repetitions
// the median is shown, and next to it the best repetition: on a machine shared with other work the
// best is the closer measure of the engine's own cost. The JSON file (--benchmark_out) keeps every run.
class TableReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context&) override
    {
        std::printf("%-46s %12s %12s %12s\n", "case (48 kHz stereo)", "x real time", "ns/sample", "best x");
        std::fflush(stdout);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto factor = run.counters.find("x_realtime");
            const auto perSample = run.counters.find("ns_per_sample");
            const bool measured = factor != run.counters.end() && perSample != run.counters.end();
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            const std::string name = run.run_name.str();
            if (!aggregate && run.repetitions > 1)
            {
                if (measured)
                {
                    auto& best = bestFactor[name];
                    best = std::max(best, (double)factor->second);
                }
                continue;
            }
            if (aggregate && run.aggregate_name != "median")
                continue;
            if (!measured)
                std::printf("%-46s %12s\n", name.c_str(), "error");
            else
            {
                const auto best = bestFactor.find(name);
                std::printf("%-46s %12.0f %12.2f %12.0f\n", name.c_str(), (double)factor->second,
                            (double)perSample->second,
                            best != bestFactor.end() ? best->second : (double)factor->second);
            }
            std::fflush(stdout);
        }
    }

private:
    std::map<std::string, double> bestFactor;
};

} // namespace kestrum::perf
