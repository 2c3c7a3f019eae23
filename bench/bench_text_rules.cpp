// The text rules on the scale the matcher uses them: 10,000 record names and hosts, per call of a ranking.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "autofill/support/Text.h"

namespace text = keelfill::text;

namespace {

// The benchmarks' input: names[i] and hosts[i] both come from the same index i, 10,000 of each.
struct Sample {
    std::vector<std::string> names;
    std::vector<std::string> hosts;
};

// With accented set, every third name starts with a precomposed é and every seventh ends in e plus
// a combining acute, so i = 0 gets both. Hosts cycle through 400 site numbers, and every fifth is
// prefixed "login.": i = 405 gives "login.site5.example.com".
Sample makeSample(bool accented) {
    Sample s;
    for (int i = 0; i < 10000; ++i) {
        std::string name = (accented && i % 3 == 0 ? "Caf\u00E9 " : "Mail ") + std::to_string(i);
        if (accented && i % 7 == 0)
            name += " e\u0301";
        s.names.push_back(name);
        s.hosts.push_back((i % 5 == 0 ? "login." : "") + std::string("site") + std::to_string(i % 400) +
                          ".example.com");
    }
    return s;
}

void lowerNames(benchmark::State& state) {
    // Arg 0 runs on plain ASCII names, Arg 1 on the accented ones.
    const auto sample = makeSample(state.range(0) != 0);
    for (auto _ : state) {
        for (const auto& name : sample.names)
            benchmark::DoNotOptimize(text::lower(name));
    }
    // Each iteration lowers all 10,000 names.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(lowerNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void hostRules(benchmark::State& state) {
    const auto sample = makeSample(false);
    // This equals the hosts at i = 17, 417, 817 and so on, and is a suffix of
    // "login.site17.example.com" when i % 5 == 0.
    const std::string requested = "site17.example.com";
    for (auto _ : state) {
        int hits = 0;
        for (const auto& host : sample.hosts) {
            hits += text::equal(host, requested);
            hits += text::hasSuffix(host, requested);
            hits += text::hasSuffix(requested, host);
            const auto labels = text::split(host, '.');
            // Adding the label counts into hits keeps the split's result in use.
            hits += static_cast<int>(labels.size());
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(hostRules)->Unit(benchmark::kMillisecond);

void sortByLowerName(benchmark::State& state) {
    const auto sample = makeSample(state.range(0) != 0);
    for (auto _ : state) {
        // Each key keeps its name's index, and stable_sort leaves names with equal keys in their
        // input order.
        std::vector<std::pair<std::string, std::size_t>> keyed;
        keyed.reserve(sample.names.size());
        for (std::size_t i = 0; i < sample.names.size(); ++i)
            keyed.emplace_back(text::orderKey(text::lower(sample.names[i])), i);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        benchmark::DoNotOptimize(keyed.data());
    }
}
BENCHMARK(sortByLowerName)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void keywordSearch(benchmark::State& state) {
    const auto sample = makeSample(true);
    // "Café 12" (i = 12) holds both tokens, while "Mail 12" never holds the first.
    const std::vector<std::string> tokens = {"caf\u00E9", "12"};
    for (auto _ : state) {
        int kept = 0;
        for (const auto& name : sample.names) {
            const auto lowered = text::lower(name);
            kept +=
                std::all_of(tokens.begin(), tokens.end(), [&](const auto& t) { return text::contains(lowered, t); });
        }
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(keywordSearch)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
