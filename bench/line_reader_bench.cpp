// Line reading over the sample log: our reader against a byte-at-a-time loop and a
// plain memchr scan for LF.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/line_reader.h"

namespace {

const std::filesystem::path kLog = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";

// Wall-clock nanoseconds per line over all iterations.
void reportNsPerLine(benchmark::State& state, std::int64_t lines) {
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(lines) / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string wholeLog() {
    std::ifstream in(kLog, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void BM_LineReader(benchmark::State& state) {
    std::string line;
    std::int64_t lines = 0;
    for (auto _ : state) {
        orvex::LineReader reader(kLog);
        while (reader.readLine(line)) {
            ++lines;
            benchmark::DoNotOptimize(line.data());
        }
    }
    reportNsPerLine(state, lines);
}
BENCHMARK(BM_LineReader)->Unit(benchmark::kMillisecond);

void BM_ForEachLineInMemory(benchmark::State& state) {
    const std::string bytes = wholeLog();
    std::int64_t lines = 0;
    for (auto _ : state) {
        orvex::forEachLine(bytes, [&](std::string_view line) {
            ++lines;
            benchmark::DoNotOptimize(line.data());
        });
    }
    reportNsPerLine(state, lines);
}
BENCHMARK(BM_ForEachLineInMemory)->Unit(benchmark::kMillisecond);

// Baseline: one byte at a time from the C library's buffered stream.
void BM_ByteAtATime(benchmark::State& state) {
    std::int64_t lines = 0;
    for (auto _ : state) {
        std::FILE* file = orvex::openFileForReading(kLog);
        std::string line;
        int c;
        while ((c = std::getc(file)) != EOF) {
            if (c == '\n') {
                ++lines;
                benchmark::DoNotOptimize(line.data());
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        std::fclose(file);
    }
    reportNsPerLine(state, lines);
}
BENCHMARK(BM_ByteAtATime)->Unit(benchmark::kMillisecond);

// Floor of any reader that copies the file: the reads alone, in the same block size.
void BM_ReadBlocksOnly(benchmark::State& state) {
    std::vector<char> buffer(1 << 18);
    for (auto _ : state) {
        std::FILE* file = orvex::openFileForReading(kLog);
        while (std::fread(buffer.data(), 1, buffer.size(), file) > 0) {
            benchmark::DoNotOptimize(buffer.data());
        }
        std::fclose(file);
    }
    reportNsPerLine(state, 10000 * static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReadBlocksOnly)->Unit(benchmark::kMillisecond);

// Floor: memchr for LF over the bytes in memory, nothing else.
void BM_MemchrFloor(benchmark::State& state) {
    const std::string bytes = wholeLog();
    std::int64_t lines = 0;
    for (auto _ : state) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
            ++lines;
            p = static_cast<const char*>(lf) + 1;
        }
    }
    reportNsPerLine(state, lines);
}
BENCHMARK(BM_MemchrFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
