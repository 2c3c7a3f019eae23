// AutofillSource.records() over a generated projection of 10,000 entries in 20 vault files, against the bare cost
// of the same files (read, base64, decrypt, percent-decode, JSON parse, one file after the other) measured in the
// same run, and the rankings of the 10,000 records the picker asks for on each keystroke: for a host (another one,
// and the one ranked last), for a keyword, and every record by name (the all-records mode), through the source's
// cache, and the first ranking after a load, which works out what ranking reads of each record. Targets: records()
// at most twice the bare cost; ranking under 5 ms; the all-records mode well within a frame.
// The machine should be quiet; --benchmark_repetitions=10 --benchmark_report_aggregates_only=true gives medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <fmt/format.h>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/AutofillSource.h"
#include "autofill/store/ContainerFiles.h"
#include "autofill/store/ProjectionReplacement.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/support/DartUri.h"
#include "autofill/support/Json.h"
#include "bench/TimesReporter.h"

using namespace keelfill;

namespace {

constexpr int files = 20;
constexpr int entriesPerFile = 500;

const SecretBytes containerKey(32, 0x5A);

// The container lives in a temporary folder for the run; the store resolves its root once.
struct Projection {
    std::filesystem::path container;
    std::vector<std::filesystem::path> vaultFiles;

    Projection() {
        char templ[] = "/tmp/keel-bench-store-XXXXXX";
        container = ::mkdtemp(templ);
        ::setenv("VELLORAN_APP_GROUP_DIR", container.c_str(), 1);
        const Bytes fieldKey(32, 0x33);
        const std::string fieldKeyText = base64::encode(fieldKey);
        for (int f = 0; f < files; ++f) {
            // Half the files are cloud vaults whose passwords are sealed fields, half self-hosted with plain data.
            const bool cloud = f % 2 == 0;
            json::Value entries = json::Value::array();
            for (int i = 0; i < entriesPerFile; ++i) {
                const int n = f * entriesPerFile + i;
                const std::string host =
                    fmt::format("{}site{}.example{}.com", n % 5 == 0 ? "login." : "", n % 400, n % 7);
                json::Value data{{"username", fmt::format("user{}@example.org", n)}};
                json::Value entry{{"name", fmt::format("Site {} account", n)},
                                  {"url", host},
                                  {"type", 1},
                                  {"subtype", 0},
                                  {"iconCacheDomain", host}};
                const std::string password = fmt::format("pw-{}-correct-horse-battery", n);
                if (cloud) {
                    const auto cipher = VelloranCrypto::encrypt(
                        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()), fieldKey);
                    data["password"] = *json::dump(json::Value{{"Data", base64::encode(*cipher)}, {"Type", 1}});
                    entry["id"] = fmt::format("c{}", n);
                    entry["corvel"] = "Acme Corp (Engineering)";
                    entry["passwordKey"] = fieldKeyText;
                    entry["sensitiveKey"] = fieldKeyText;
                } else {
                    data["password"] = password;
                    data["isDecrypted"] = "true";
                    entry["entryId"] = fmt::format("z{}", n);
                    entry["vaultId"] = fmt::format("zv{}", f);
                    entry["zorvex"] = "Home (Main)";
                }
                entry["data"] = *json::dump(data);
                entries.push_back(std::move(entry));
            }
            const auto tree = cloud ? AutofillPaths::Tree::cloud : AutofillPaths::Tree::zorvex;
            const auto file = *AutofillPaths::vaultFile(tree, "user", fmt::format("vault-{}", f));
            ContainerFiles::createFolders(file.parent_path());
            ContainerFiles::writeAtomically(file, *AutofillContainer::sealText(*json::dump(entries), containerKey));
            vaultFiles.push_back(file);
        }
        // As the containing application leaves it: the note of its replacements, which every read looks at.
        ContainerFiles::writeAtomically(*AutofillPaths::root() / ProjectionReplacement::fileName,
                                        *ProjectionReplacement::seal({2, {}}, containerKey));
    }
    ~Projection() {
        std::error_code ec;
        std::filesystem::remove_all(container, ec);
    }
};

const Projection& projection() {
    static const Projection instance;
    return instance;
}

// The CPU time of every thread of the process so far, in milliseconds.
double processCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// records() reads the files side by side on a few threads: its wall time, and the CPU time of all its threads
// (the work it does, whatever the number of threads) as the counter cpuMs.
void recordsFromTheSource(benchmark::State& state) {
    projection();
    std::size_t count = 0;
    double cpu = 0;
    for (auto _ : state) {
        // A fresh source each time, so that nothing is cached; making and dropping it is not what is measured.
        state.PauseTiming();
        auto source = std::make_unique<AutofillSource>(containerKey);
        const double before = processCpuMs();
        state.ResumeTiming();
        count = source->records().size();
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        cpu += processCpuMs() - before;
        source.reset();
        state.ResumeTiming();
    }
    if (count != files * entriesPerFile)
        state.SkipWithError("not every entry became a record");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
    state.counters["cpuMs"] = cpu / static_cast<double>(state.iterations());
}
BENCHMARK(recordsFromTheSource)->Unit(benchmark::kMillisecond);

// What any reader of these files must do at least: read, base64, decrypt, percent-decode and parse the JSON.
void bareDecryptAndParse(benchmark::State& state) {
    const auto& p = projection();
    for (auto _ : state) {
        std::size_t entries = 0;
        for (const auto& file : p.vaultFiles) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto cipher = base64::decode(text.view());
            const auto plain = VelloranCrypto::decrypt(*cipher, containerKey);
            const auto decoded =
                DartUri::decodeComponent(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
            const auto value = json::parse(*decoded);
            entries += value->size();
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(bareDecryptAndParse)->Unit(benchmark::kMillisecond);

// The cipher library's share of records(): one decryption per sealed password (half the entries), as the reader
// asks for them. Shown beside the ratio, since that work is the maker's library and not the store.
void fieldDecryptions(benchmark::State& state) {
    const Bytes fieldKey(32, 0x33);
    const std::string password = "pw-1234-correct-horse-battery";
    const auto cipher = *VelloranCrypto::encrypt(
        std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()), fieldKey);
    for (auto _ : state)
        for (int i = 0; i < files * entriesPerFile / 2; ++i)
            benchmark::DoNotOptimize(VelloranCrypto::decrypt(cipher, fieldKey));
}
BENCHMARK(fieldDecryptions)->Unit(benchmark::kMillisecond);

// What the picker's model asks of the source on a keystroke, over its cached records: the requests in turn.
void rankThroughTheSource(benchmark::State& state, const std::vector<AutofillRequest>& requests) {
    projection();
    AutofillSource source(containerKey);
    source.rank(requests.front()); // the search index, once per load
    std::size_t hits = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        hits = source.rank(requests[++turn % requests.size()]).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["matches"] = static_cast<double>(hits);
}

// Two hosts in turn: the source keeps the ranking of the last host only, so each call ranks anew.
void rankForAHost(benchmark::State& state) {
    rankThroughTheSource(
        state, {AutofillRequest{.host = "site17.example3.com"}, AutofillRequest{.host = "site18.example4.com"}});
}
BENCHMARK(rankForAHost)->Unit(benchmark::kMillisecond);

// The same host again, as when the picker's search field is emptied.
void rankForTheSameHostAgain(benchmark::State& state) {
    rankThroughTheSource(state, {AutofillRequest{.host = "site17.example3.com"}});
}
BENCHMARK(rankForTheSameHostAgain)->Unit(benchmark::kMillisecond);

void rankForAKeyword(benchmark::State& state) {
    rankThroughTheSource(state, {AutofillRequest{.keyword = "site 17"}});
}
BENCHMARK(rankForAKeyword)->Unit(benchmark::kMillisecond);

void rankAllByName(benchmark::State& state) {
    rankThroughTheSource(state, {AutofillRequest{}});
}
BENCHMARK(rankAllByName)->Unit(benchmark::kMillisecond);

// The first ranking after a load: the search index is made (what ranking reads of each record, the order of all
// records by name), then the records are ranked for a host.
void firstRankAfterALoad(benchmark::State& state) {
    projection();
    for (auto _ : state) {
        state.PauseTiming();
        auto source = std::make_unique<AutofillSource>(containerKey);
        source->records();
        state.ResumeTiming();
        benchmark::DoNotOptimize(source->rank(AutofillRequest{.host = "site17.example3.com"}).size());
        benchmark::DoNotOptimize(source->all(std::nullopt).size());
        state.PauseTiming();
        source.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(firstRankAfterALoad)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!VelloranCrypto::isAvailable()) {
        std::fprintf(stderr, "bench_store: libVelloranCrypto.so not found\n");
        return 1;
    }
    keel::bench::TimesReporter reporter;
    if (!keel::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    const auto ms = [&](const char* name) { return reporter.milliseconds(name); };
    if (const auto records = ms("recordsFromTheSource"), bare = ms("bareDecryptAndParse"); records && bare) {
        std::printf("\nrecords(): %.2f ms, bare decrypt + parse: %.2f ms, ratio %.2f (target at most 2.00)\n", *records,
                    *bare, *records / *bare);
        if (const auto cpu = reporter.counter("recordsFromTheSource", "cpuMs"))
            std::printf("records() on several threads: the CPU time of all of them %.2f ms, ratio %.2f to the bare "
                        "work on one\n",
                        *cpu, *cpu / *bare);
        if (const auto fields = ms("fieldDecryptions"))
            std::printf("of which the cipher library's %d field decryptions: %.2f ms; ratio without them %.2f\n",
                        files * entriesPerFile / 2, *fields, (*records - *fields) / *bare);
    }
    for (const auto& [name, what] : {std::pair{"rankForAHost", "for a host"},
                                     {"rankForTheSameHostAgain", "for the host ranked last"},
                                     {"rankForAKeyword", "for a keyword"},
                                     {"rankAllByName", "all by name"}})
        if (const auto ranked = ms(name))
            std::printf("ranking 10,000 records %s: %.3f ms (target under 5 ms)\n", what, *ranked);
    if (const auto first = ms("firstRankAfterALoad"))
        std::printf("the first rankings after a load, search index included: %.3f ms\n", *first);
    return 0;
}
