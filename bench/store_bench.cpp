// The history store's skip lookup: Contains() on a store holding 1,000,000 remembered items, as a
// run asks it for every item address of a list page; hits and misses, addresses and row
// fingerprints. The store is filled once, in batches of one list page's size.

#include "store/HistoryStore.h"
#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace gleaner;

namespace {

constexpr int kItems = 1'000'000;
constexpr int kBatch = 20000; // the fill is not what is measured

Text Address(int i) {
    return "http://127.0.0.1:8080/news/2024/" + std::to_string(i % 997) + "/item_" + std::to_string(i) + ".html";
}

struct Filled {
    test::TempDir dir;
    HistoryStore store;
    double fillSeconds = 0;
    Filled() {
        const auto start = std::chrono::steady_clock::now();
        if (!store.Open(HistoryStorePath(dir.Path())).empty())
            std::abort();
        std::vector<Text> keys;
        for (int i = 0; i < kItems; ++i) {
            keys.push_back(i % 2 ? Address(i) : RowFingerprint({"标题"_t + NumberText(i), "正文"_t}));
            if (keys.size() == kBatch) {
                if (!store.Remember("site", keys))
                    std::abort();
                keys.clear();
            }
        }
        fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

Filled& Store() {
    static Filled filled;
    return filled;
}

// state.range(0): 1 looks up remembered items, 0 items never seen.
void BM_ContainsMillion(benchmark::State& state) {
    Filled& filled = Store();
    const bool hits = state.range(0) == 1;
    std::vector<Text> keys;
    for (int i = 0; i < 4096; ++i) {
        const int n = static_cast<int>((static_cast<long long>(i) * 7919) % kItems);
        const Text address = Address(n + (hits ? 0 : kItems));
        keys.push_back(n % 2 || !hits ? address : RowFingerprint({"标题"_t + NumberText(n), "正文"_t}));
    }
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        found += filled.store.Contains("site", keys[i++ & 4095]);
    }
    state.counters["found"] = static_cast<double>(found) / static_cast<double>(state.iterations());
    state.counters["fill_s"] = filled.fillSeconds;
}
BENCHMARK(BM_ContainsMillion)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
