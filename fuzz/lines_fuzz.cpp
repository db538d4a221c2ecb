// Arbitrary bytes cut into lines as the import worker's reader cuts them; every line goes
// through the five field extractors and is checked against the plain pattern search.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "logimport/field_extraction.h"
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
    // The whole input as one line, too: it may hold bytes the reader never lets through.
    const std::string difference = orvex::test::differenceFromReference(bytes);
    if (!difference.empty()) {
        std::fprintf(stderr, "field extraction differs on the whole input: %s\n",
                     difference.c_str());
        std::abort();
    }
    return 0;
}
