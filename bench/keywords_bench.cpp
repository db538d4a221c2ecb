// Keyword list tests: a 150-byte user agent against an unchanged 20-keyword list.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "keywords/keyword_list.h"
#include "keywords/keyword_matcher.h"
#include "text/gbk_text.h"

namespace {

// The order matters to runScan, which stops at the first keyword found: "bot" comes first, so any
// text containing it is settled after one search.
const std::vector<orvex::Text>& keywords() {
    static const std::vector<orvex::Text> list = {
        "bot",         "spider",          "crawler",        "curl/",
        "wget",        "python-requests", "Go-http-client", "zgrab",
        "masscan",     "nikto",           "sqlmap",         "nmap",
        "libwww-perl", "Java/",           "httpclient",     "scrapy",
        "headless",    "phantomjs",       "10.0.0.",        "192.168.1."};
    return list;
}

// Builds the list file's content with keys counted from 1, so the first lines are "1=bot" and
// "2=spider", each ended by CR LF.
std::string keywordFile() {
    std::string bytes;
    int key = 1;
    for (const auto& keyword : keywords()) {
        bytes += std::to_string(key++) + "=" + keyword + "\r\n";
    }
    return bytes;
}

// About 150 bytes each.
const char* const kNoMatch =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91 OPR/106.0.0";
// The only hit is the "Bot" in the last three bytes, found because case is ignored, so a search
// has to pass over nearly the whole text.
const char* const kMatchAtEnd =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91 compatible; SemrushBot";
const char* const kMatchEarly =
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html) AppleWebKit/537.36 "
    "(KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0";

// Owns a temporary folder holding the keyword file, from construction until the destructor deletes
// it with all its content.
class ProgramFolder {
  public:
    ProgramFolder() {
        // The process id keeps two benchmark runs at the same time from sharing, and deleting, one
        // folder.
        path_ = std::filesystem::temp_directory_path() /
                ("orvex-keywords-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
        // Binary mode keeps the CR LF pairs as written, and the file is closed before a list is
        // made from it.
        std::FILE* file = std::fopen((path_ / "kestra.ini").c_str(), "wb");
        const std::string bytes = keywordFile();
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    ~ProgramFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

void runList(benchmark::State& state, const char* field, orvex::FileChangeWatch::Mode mode) {
    // Declared before the list, so the list is destroyed first and the file exists for as long as
    // the list does.
    ProgramFolder folder;
    orvex::KeywordList list(folder.path() / "kestra.ini", mode);
    const std::string text = field;
    // This untimed call keeps first-use work out of the loop, and its result is reported as the
    // "matched" counter.
    const bool expected = list.matches(text);
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.matches(text));
    }
    state.counters["matched"] = expected ? 1 : 0;
    state.counters["bytes"] = static_cast<double>(text.size());
    // Asking for Notify is not enough for the "watched" label: if the list is not notifying, the
    // run is labelled like the Stat mode.
    state.SetLabel(mode == orvex::FileChangeWatch::Mode::Notify && list.notifying()
                       ? "watched"
                       : "stat per test");
}

void runMatcher(benchmark::State& state, const char* field) {
    // Built once outside the loop, so only the search is timed, without a list's file check.
    const orvex::KeywordMatcher matcher(keywords());
    const std::string text = field;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matcher.findsKeywordIn(text));
    }
}

// The keyword-by-keyword scan, for comparison.
void runScan(benchmark::State& state, const char* field) {
    const std::string text = field;
    for (auto _ : state) {
        bool found = false;
        for (const auto& keyword : keywords()) {
            // A text without a hit costs a search for each of the 20 keywords, while the
            // match_at_end text needs just one.
            if (orvex::findTextIgnoreAsciiCase(text, keyword) != orvex::kNotFound) {
                found = true;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

using Mode = orvex::FileChangeWatch::Mode;

}  // namespace

BENCHMARK_CAPTURE(runList, no_match, kNoMatch, Mode::Notify);
BENCHMARK_CAPTURE(runList, match_at_end, kMatchAtEnd, Mode::Notify);
BENCHMARK_CAPTURE(runList, match_early, kMatchEarly, Mode::Notify);
// Same text as no_match above, so the difference between the two is the price of the change check.
BENCHMARK_CAPTURE(runList, no_match_stat_fallback, kNoMatch, Mode::Stat);
BENCHMARK_CAPTURE(runMatcher, no_match, kNoMatch);
BENCHMARK_CAPTURE(runMatcher, match_at_end, kMatchAtEnd);
BENCHMARK_CAPTURE(runScan, no_match, kNoMatch);
BENCHMARK_CAPTURE(runScan, match_at_end, kMatchAtEnd);

BENCHMARK_MAIN();
