// Per-line cost of the field extractors over the sample access log, beside the plain
// Boost.Regex searches of the same patterns. The "per_line" counter is the time for one line.
#include <benchmark/benchmark.h>
#include <boost/regex.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logimport/field_extraction.h"
#include "logimport/pattern_matcher.h"
#include "text/line_reader.h"

namespace {

// The lines as views into the whole file, as the reader hands them out of its block.
const std::vector<std::string_view>& lines() {
    // The views in the result point into these bytes, so both are static and the bytes are set up
    // first. The file is read and split once, on the first call; if it cannot be opened the text
    // is empty, which perLine checks for.
    static const std::string bytes = [] {
        std::ifstream in(ORVEX_TEST_DATA_DIR "/apache_logs", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    static const std::vector<std::string_view> result = [] {
        std::vector<std::string_view> out;
        orvex::forEachLine(bytes, [&](std::string_view line) { out.push_back(line); });
        return out;
    }();
    return result;
}

template <typename PerLine>
void perLine(benchmark::State& state, PerLine&& perLine) {
    // Fetched before the timed loop, so that reading and splitting the file is not measured.
    const auto& all = lines();
    if (all.empty()) {
        state.SkipWithError("sample log not found");
        return;
    }
    for (auto _ : state) {
        for (std::string_view line : all) {
            perLine(line);
        }
    }
    // The library multiplies the line count by the iterations, divides by the time and inverts the
    // result. With 10,000 lines and 5 ms per iteration, the counter shows 5 ms / 10,000 = 500 ns.
    state.counters["per_line"] = benchmark::Counter(
        static_cast<double>(all.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ExtractFields(benchmark::State& state) {
    // One object is reused for all lines, so constructing it is no part of the per-line cost.
    orvex::LineFields fields;
    perLine(state, [&](std::string_view line) {
        orvex::extractFields(line, fields);
        benchmark::DoNotOptimize(fields.userAgent.data());
    });
}
BENCHMARK(BM_ExtractFields);

// Calls the extractors one after the other on the same line, to be set against the single
// extractFields call above.
void BM_FiveExtractors(benchmark::State& state) {
    perLine(state, [](std::string_view line) {
        benchmark::DoNotOptimize(orvex::extractIp(line));
        benchmark::DoNotOptimize(orvex::extractMethod(line));
        benchmark::DoNotOptimize(orvex::extractTime(line));
        benchmark::DoNotOptimize(orvex::extractUrl(line));
        benchmark::DoNotOptimize(orvex::extractUserAgent(line));
    });
}
BENCHMARK(BM_FiveExtractors);

// The extractor is a template argument, so each instance calls a function known at compile time
// rather than through a runtime pointer.
template <orvex::Text (*Extract)(std::string_view)>
void BM_Extractor(benchmark::State& state) {
    perLine(state, [](std::string_view line) { benchmark::DoNotOptimize(Extract(line)); });
}
BENCHMARK(BM_Extractor<orvex::extractIp>)->Name("BM_ExtractIp");
BENCHMARK(BM_Extractor<orvex::extractMethod>)->Name("BM_ExtractMethod");
BENCHMARK(BM_Extractor<orvex::extractTime>)->Name("BM_ExtractTime");
BENCHMARK(BM_Extractor<orvex::extractUrl>)->Name("BM_ExtractUrl");
BENCHMARK(BM_Extractor<orvex::extractUserAgent>)->Name("BM_ExtractUserAgent");

// The plain searches: each pattern compiled once, one leftmost regex_search per line.
const boost::regex& plain(int which) {
    // The order must stay as the benchmark argument below names it: 0 is the address, 1 the
    // method, 2 the time and 3 the URL.
    static const boost::regex patterns[] = {
        boost::regex(std::string(orvex::kIpv4Pattern)),
        boost::regex(std::string(orvex::kMethodPattern)),
        boost::regex(std::string(orvex::kTimePattern)),
        boost::regex(std::string(orvex::kUrlPattern)),
    };
    return patterns[which];
}

void plainSearch(const boost::regex& regex, std::string_view line) {
    boost::cmatch match;
    benchmark::DoNotOptimize(
        boost::regex_search(line.data(), line.data() + line.size(), match, regex));
    // Copying the match out puts the cost of building a result string into the figure.
    benchmark::DoNotOptimize(match[0].str());
}

void BM_PlainRegexFourPatterns(benchmark::State& state) {
    perLine(state, [](std::string_view line) {
        for (int which = 0; which < 4; ++which) {
            plainSearch(plain(which), line);
        }
    });
}
BENCHMARK(BM_PlainRegexFourPatterns);

void BM_PlainRegex(benchmark::State& state) {
    const boost::regex& regex = plain(static_cast<int>(state.range(0)));
    perLine(state, [&](std::string_view line) { plainSearch(regex, line); });
}
// DenseRange includes both ends, so this registers four runs, one for each index plain() accepts.
BENCHMARK(BM_PlainRegex)->ArgName("ip_method_time_url")->DenseRange(0, 3);

// The shared matcher used as written: compile, then collect every match, for every line.
void BM_MatcherCompileAndFindAllPerLine(benchmark::State& state) {
    orvex::PatternMatcher matcher;
    perLine(state, [&](std::string_view line) {
        for (std::string_view pattern : {orvex::kIpv4Pattern, orvex::kMethodPattern,
                                         orvex::kTimePattern, orvex::kUrlPattern}) {
            // Setting the pattern inside the line loop is the point here: 10,000 lines mean 40,000
            // setPattern calls per iteration.
            matcher.setPattern(pattern);
            benchmark::DoNotOptimize(matcher.findAll(line));
        }
    });
}
// The iteration count is fixed because one pass is long; the library would otherwise choose the
// number itself.
BENCHMARK(BM_MatcherCompileAndFindAllPerLine)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
