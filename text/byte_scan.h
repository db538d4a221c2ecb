// Fast scanning for the bytes that end or complicate a line.
#pragma once

#include <bit>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace orvex {

// The first byte from `p` on that needs more than copying: LF, 0x00, 0x1A or a byte of
// 0x80 and above. `end` when there is none.
inline const char* findSpecialByte(const char* p, const char* end) {
#if defined(__SSE2__) || defined(_M_X64)
    // 16 bytes at a time: three compares, and the high bits come from the bytes themselves.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const __m128i ctrlZ = _mm_set1_epi8(0x1A);
    auto specials = [&](const char* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, zero)), _mm_cmpeq_epi8(v, ctrlZ));
        return static_cast<unsigned>(_mm_movemask_epi8(hits) | _mm_movemask_epi8(v));
    };
    for (; p + 32 <= end; p += 32) {
        const unsigned mask = specials(p) | (specials(p + 16) << 16);
        if (mask != 0) {
            return p + std::countr_zero(mask);
        }
    }
    if (p + 16 <= end) {
        if (const unsigned mask = specials(p); mask != 0) {
            return p + std::countr_zero(mask);
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n' || c >= 0x80 || c == 0x00 || c == 0x1A) {
            return p;
        }
    }
    return end;
}

// The same, 32 bytes at a time: only on a processor that has AVX2 (processorHasAvx2).
const char* findSpecialByteAvx2(const char* p, const char* end);

}  // namespace orvex
