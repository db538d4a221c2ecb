// Lookups of random addresses (fixed seed) in the real IP database of the program folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "geo/ip_location_db.h"

namespace {

const std::filesystem::path kProgramDir = ORVEX_PROGRAM_DIR;

const std::vector<std::string>& randomAddresses() {
    static const std::vector<std::string> addresses = [] {
        // The generator yields 32-bit values, so the addresses spread over the whole IPv4 range,
        // and the seed makes every run look up the same ones.
        std::mt19937 random(20240601);
        std::vector<std::string> list;
        for (int i = 0; i < 4096; ++i) {
            list.push_back(orvex::numberToIp(random()));
        }
        return list;
    }();
    return addresses;
}

orvex::IpLocationDb& sharedDatabase() {
    // All benchmark threads use this one instance, so the threaded run includes what sharing it
    // costs. Initialization of a local static is thread-safe.
    static orvex::IpLocationDb db(kProgramDir);
    return db;
}

void BM_Lookup(benchmark::State& state) {
    if (!std::filesystem::is_regular_file(kProgramDir / "QQWry.dat")) {
        state.SkipWithError("no QQWry.dat in the program folder");
        return;
    }
    orvex::IpLocationDb& db = sharedDatabase();
    const std::vector<std::string>& addresses = randomAddresses();
    benchmark::DoNotOptimize(db.lookup("1.2.3.4"));  // opens the file
    // Threads start 1000 entries apart, at 0, 1000 and 2000 with three of them, so that they do
    // not ask for the same addresses in step.
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.lookup(addresses[i++ % addresses.size()]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Lookup);
// With several threads the wall clock is what shows whether lookups really run side by side.
BENCHMARK(BM_Lookup)->Threads(3)->UseRealTime();

void BM_IpToNumber(benchmark::State& state) {
    const std::vector<std::string>& addresses = randomAddresses();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(orvex::ipToNumber(addresses[i++ % addresses.size()]));
    }
}
BENCHMARK(BM_IpToNumber);

void BM_Open(benchmark::State& state) {
    const std::filesystem::path file = kProgramDir / "QQWry.dat";
    if (!std::filesystem::is_regular_file(file)) {
        state.SkipWithError("no QQWry.dat in the program folder");
        return;
    }
    for (auto _ : state) {
        // A new object per iteration makes each open a first one; constructing and destroying it
        // is timed too.
        orvex::IpLocationDb db(kProgramDir);
        benchmark::DoNotOptimize(db.open(file));
    }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
