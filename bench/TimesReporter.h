#pragma once

// The console reporter, keeping each benchmark's real time per iteration and its counters as well, so that a
// benchmark program can print its results as ratios to a baseline measured in the same run. With repetitions, the
// median stands for the benchmark. A benchmark is named by its function, and "/" and its arguments when it has
// any ("firstPicture/10000").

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
            Figures figures{run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit), {}};
            for (const auto& [counter, value] : run.counters)
                figures.counters[counter] = value.value;
            const std::string name =
                run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = std::move(figures);
            else if (run.run_type == Run::RT_Iteration)
                iterations_[name] = std::move(figures);
        }
    }

    // Nothing for a benchmark that did not run or failed.
    std::optional<double> nanoseconds(const std::string& name) const {
        const auto* figures = find(name);
        return figures ? std::optional<double>(figures->nanoseconds) : std::nullopt;
    }
    std::optional<double> milliseconds(const std::string& name) const {
        const auto ns = nanoseconds(name);
        return ns ? std::optional<double>(*ns / 1e6) : std::nullopt;
    }
    // A counter the benchmark set (state.counters), per iteration as it set it.
    std::optional<double> counter(const std::string& name, const std::string& counter) const {
        const auto* figures = find(name);
        if (!figures)
            return std::nullopt;
        const auto found = figures->counters.find(counter);
        return found != figures->counters.end() ? std::optional<double>(found->second) : std::nullopt;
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
    struct Figures {
        double nanoseconds = 0;
        std::map<std::string, double> counters;
    };
    const Figures* find(const std::string& name) const {
        for (const auto* times : {&medians_, &iterations_})
            if (const auto found = times->find(name); found != times->end())
                return &found->second;
        return nullptr;
    }

    std::map<std::string, Figures> medians_;
    std::map<std::string, Figures> iterations_;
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
