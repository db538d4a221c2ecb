// Small facts of UTF-8 that the conversions of every platform share.
#pragma once

#include <cstddef>

namespace orvex {

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
inline std::size_t utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    return 1;
}

}  // namespace orvex
