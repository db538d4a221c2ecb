// Whether two texts hold the same bytes, compared inline. The import compares a few short
// texts for every line (a method, a time stamp, a client's last URL and user agent), and a
// call into the C library's memcmp costs more than comparing them here, up to 64 bytes a test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvex {

namespace same_bytes_detail {

// Texts longer than this go to memcmp, which is faster on long runs.
inline constexpr std::size_t kInlineBytes = 256;

template <typename T>
inline T load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace same_bytes_detail

// Whether the `n` bytes at `a` and `b` are the same.
inline bool sameBytes(const char* a, const char* b, std::size_t n) {
    using same_bytes_detail::load;
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }
    if (n <= 8) {
        // The first and the last four bytes (which overlap below eight).
        return ((load<std::uint32_t>(a) ^ load<std::uint32_t>(b)) |
                (load<std::uint32_t>(a + n - 4) ^ load<std::uint32_t>(b + n - 4))) == 0;
    }
    if (n <= 16) {
        return ((load<std::uint64_t>(a) ^ load<std::uint64_t>(b)) |
                (load<std::uint64_t>(a + n - 8) ^ load<std::uint64_t>(b + n - 8))) == 0;
    }
#if defined(__SSE2__)
    if (n <= same_bytes_detail::kInlineBytes) {
        // The 16 bytes at `at` of both, compared byte by byte.
        const auto equalAt = [&](std::size_t at) {
            return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
        };
        const auto allEqual = [](__m128i equal) { return _mm_movemask_epi8(equal) == 0xFFFF; };
        // Four 16-byte comparisons joined before one test: a user agent of 150 bytes takes
        // three tests instead of ten, each a branch that a text's length decides.
        const auto fourEqual = [&](std::size_t at, std::size_t second, std::size_t third) {
            return allEqual(_mm_and_si128(_mm_and_si128(equalAt(at), equalAt(at + 16)),
                                          _mm_and_si128(equalAt(second), equalAt(third))));
        };
        if (n <= 32) {  // a time stamp: the first and the last 16 bytes
            return allEqual(_mm_and_si128(equalAt(0), equalAt(n - 16)));
        }
        if (n <= 64) {
            // The pieces at 0, 16 and 32 as far as they fit, and the last 16 bytes (a piece
            // that would reach past the end is moved back and overlaps).
            return fourEqual(0, std::min<std::size_t>(32, n - 16), n - 16);
        }
        // Whole 64-byte steps, then the last 64 bytes (which may overlap the step before).
        for (std::size_t i = 0; i + 64 < n; i += 64) {
            if (!fourEqual(i, i + 32, i + 48)) {
                return false;
            }
        }
        return fourEqual(n - 64, n - 32, n - 16);
    }
#endif
    return std::memcmp(a, b, n) == 0;
}

inline bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace orvex
