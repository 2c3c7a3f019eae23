#pragma once

// The console reporter, keeping each benchmark's real time per iteration as well, so that a benchmark program can
// print its results as ratios to a baseline measured in the same run. With repetitions, the median stands for the
// benchmark.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace keel::bench {

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred)
                continue;
            const double nanoseconds =
                run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[run.run_name.function_name] = nanoseconds;
            else if (run.run_type == Run::RT_Iteration)
                iterations_[run.run_name.function_name] = nanoseconds;
        }
    }

    // Nothing for a benchmark that did not run or failed.
    std::optional<double> nanoseconds(const std::string& name) const {
        for (const auto* times : {&medians_, &iterations_})
            if (const auto found = times->find(name); found != times->end())
                return found->second;
        return std::nullopt;
    }

    // The benchmark's time over the baseline's, when both ran.
    std::optional<double> ratio(const std::string& name, const std::string& baseline) const {
        const auto measured = nanoseconds(name);
        const auto base = nanoseconds(baseline);
        if (!measured || !base || *base <= 0)
            return std::nullopt;
        return *measured / *base;
    }

private:
    std::map<std::string, double> medians_;
    std::map<std::string, double> iterations_;
};

// Runs the benchmarks the command line selects, reporting to the console and keeping their times in reporter. False
// when the command line holds an argument the benchmark library does not know.
inline bool runBenchmarks(int& argc, char** argv, TimesReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return false;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return true;
}

} // namespace keel::bench
