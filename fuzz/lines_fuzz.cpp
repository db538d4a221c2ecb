// Arbitrary bytes cut into lines as the import worker's reader cuts them; every line goes
// through the five field extractors and is checked against the plain pattern search.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "logimport/field_extraction.h"
#include "logimport/line_map.h"
#include "tests/logimport/field_reference.h"
#include "text/line_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    orvex::forEachLine(bytes, [](std::string_view line) {
        const std::string difference = orvex::test::differenceFromReference(line);
        if (!difference.empty()) {
            std::fprintf(stderr, "field extraction differs from the pattern search: %s\n",
                         difference.c_str());
            std::abort();
        }
    });
    // Each plain line mapped where it lies among the bytes after it, as the line cutter maps
    // the lines read ahead, must give the fields of the line mapped on its own.
    orvex::LineMap lineMap;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::string_view ahead = bytes.substr(at);
        const std::size_t newline = lineMap.mapThroughNewline(ahead);
        if (newline == std::string_view::npos) {
            const std::size_t next = ahead.find('\n');
            at = next == std::string_view::npos ? bytes.size() : at + next + 1;
            continue;
        }
        std::string_view line = ahead.substr(0, newline);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        orvex::LineFields mapped;
        orvex::LineFields own;
        orvex::extractFields(line, lineMap, mapped);
        orvex::extractFields(line, own);
        if (mapped.ip != own.ip || mapped.method != own.method || mapped.time != own.time ||
            mapped.url != own.url || mapped.userAgent != own.userAgent) {
            std::fprintf(stderr, "a line mapped among the bytes after it is cut otherwise\n");
            std::abort();
        }
        at += newline + 1;
    }
    // The whole input as one line, too: it may hold bytes the reader never lets through.
    const std::string difference = orvex::test::differenceFromReference(bytes);
    if (!difference.empty()) {
        std::fprintf(stderr, "field extraction differs on the whole input: %s\n",
                     difference.c_str());
        std::abort();
    }
    return 0;
}
