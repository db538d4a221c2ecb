// The line cutter alone: a log read, cut into fields and numbered, batch by batch, as the
// import takes it, with nothing done with the lines. Memory is warm after the first of the
// iterations, so the figures leave out what a whole run pays for fresh memory and tell apart
// changes of a few percent that whole runs on these machines do not.
//
//   cutter_bench [--benchmark_filter=...]   (ORVEX_BENCH_LOG: the log, else the sample log;
//                                            say, bench/import_run.sh's wide log)
//
// The caller-only figure is one thread doing all; the helper's is the two threads of a free
// import, its CPU time taken from the whole process.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stop_token>

#include "logimport/line_cutter.h"
#include "text/line_reader.h"

namespace {

std::filesystem::path logPath() {
    const char* chosen = std::getenv("ORVEX_BENCH_LOG");
    return chosen != nullptr ? std::filesystem::path(chosen)
                             : std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";
}

void BM_CutLog(benchmark::State& state) {
    const auto threads = static_cast<orvex::LineCutter::Threads>(state.range(0));
    const std::filesystem::path path = logPath();
    std::int64_t lines = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        orvex::LineReader reader(path);
        if (!reader.isOpen()) {
            state.SkipWithError("the log cannot be read");
            return;
        }
        orvex::LineCutter cutter(reader, threads);
        std::stop_source stop;
        while (orvex::LineCutter::Batch* batch = cutter.next(stop.get_token())) {
            for (std::size_t i = 0; i < batch->size(); ++i) {
                const orvex::CutLine line = batch->line(i);
                bytes += line.text[orvex::kUserAgent].size();
            }
            lines += static_cast<std::int64_t>(batch->size());
        }
    }
    benchmark::DoNotOptimize(bytes);
    // Per line, in the time the benchmark measures (CPU, or the process's CPU with the helper).
    state.counters["per_line"] = benchmark::Counter(
        static_cast<double>(lines), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CutLog)
    ->ArgName("helper")
    ->Arg(static_cast<int>(orvex::LineCutter::Threads::kCallerOnly))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutLog)
    ->ArgName("helper")
    ->Arg(static_cast<int>(orvex::LineCutter::Threads::kHelper))
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
