// Arbitrary bytes as a list of client addresses, one a line, numbered as the line cutter
// numbers them: every text gets the number a plain map of the texts gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>

#include "logimport/address_numbers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    orvex::AddressNumbers numbers;
    std::unordered_map<std::string_view, std::uint32_t> expected;
    while (!bytes.empty()) {
        const std::size_t newline = bytes.find('\n');
        const std::string_view text = bytes.substr(0, newline);
        bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
        const auto known = expected.emplace(text, static_cast<std::uint32_t>(expected.size()));
        if (numbers.number(text, orvex::AddressNumbers::keyOf(text)) != known.first->second) {
            std::fprintf(stderr, "address numbered apart from its first appearance: %.*s\n",
                         static_cast<int>(text.size()), text.data());
            std::abort();
        }
    }
    return 0;
}
