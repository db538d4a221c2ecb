// Lookup pages: arbitrary bytes as a page body, converted from UTF-8 to GBK and cut by the
// markers for an arbitrary address. The first input byte gives the address length, the
// address follows, the rest is the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "geo/online_lookup.h"
#include "text/encoding.h"

namespace {

void checkCut(std::string_view page, std::string_view address) {
    const orvex::Text location = orvex::cutLocationFromPage(page, address);
    if (location.size() > page.size()) {
        __builtin_trap();
    }
    // Trimming steps over characters, so only the front is sure to be free of blanks.
    if (!location.empty() && location.front() == ' ') {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t addressLength = std::min<std::size_t>(data[0] % 40, size - 1);
    const std::string_view address = input.substr(1, addressLength);
    const std::string_view body = input.substr(1 + addressLength);

    if (const auto page = orvex::utf8ToGbkStrict(body)) {
        checkCut(*page, address);
    }
    // The cut on its own also sees byte sequences no conversion would give.
    checkCut(body, address);
    return 0;
}
