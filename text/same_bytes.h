// Whether two texts hold the same bytes, compared inline. The import compares a few short
// texts for every line (a method, a time stamp, a client's last URL and user agent), and a
// call into the C library's memcmp costs more than comparing them here 16 bytes at a time.
#pragma once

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
        const auto equal16 = [](const char* x, const char* y) {
            const __m128i vx = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
            const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
            return _mm_movemask_epi8(_mm_cmpeq_epi8(vx, vy)) == 0xFFFF;
        };
        // Whole 16-byte steps, then the last 16 bytes (which may overlap the step before).
        for (std::size_t i = 0; i + 16 < n; i += 16) {
            if (!equal16(a + i, b + i)) {
                return false;
            }
        }
        return equal16(a + n - 16, b + n - 16);
    }
#endif
    return std::memcmp(a, b, n) == 0;
}

inline bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && sameBytes(a.data(), b.data(), a.size());
}

}  // namespace orvex
