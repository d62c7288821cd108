#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace kestrum::perf
{

// Prints one row per case: real-time factor and CPU nanoseconds per stereo sample. With repetitions
// only the median row is shown; the JSON file (--benchmark_out) keeps every run.
class TableReporter : public benchmark::BenchmarkReporter
{
public:
    bool ReportContext(const Context&) override
    {
        std::printf("%-46s %14s %14s\n", "case (48 kHz stereo)", "x real time", "ns/sample");
        std::fflush(stdout);
        return true;
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1)
                continue;
            std::string name = run.run_name.str();
            const auto factor = run.counters.find("x_realtime");
            const auto perSample = run.counters.find("ns_per_sample");
            if (factor == run.counters.end() || perSample == run.counters.end())
                std::printf("%-46s %14s\n", name.c_str(), "error");
            else
                std::printf("%-46s %14.0f %14.2f\n", name.c_str(), (double)factor->second,
                            (double)perSample->second);
            std::fflush(stdout);
        }
    }
};

} // namespace kestrum::perf
