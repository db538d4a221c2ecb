/*
 * Tests 32 bytes per step and leaves the tail, or the whole range where AVX2 cannot be built, to
 * findSpecialByte, so the result is the same either way.
 */
#include "text/byte_scan.h"

#include "text/processor_features.h"

#if defined(ORVEX_CAN_BUILD_AVX2)
#include <immintrin.h>
#endif

namespace orvex {

#if defined(ORVEX_CAN_BUILD_AVX2)
// The attribute enables AVX2 for this function alone, whatever the file's compiler flags.
[[gnu::target("avx2")]] const char* findSpecialByteAvx2(const char* p, const char* end) {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i zero = _mm256_setzero_si256();
    const __m256i ctrlZ = _mm256_set1_epi8(0x1A);
    for (; p + 32 <= end; p += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i hits =
            _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(v, zero)),
                            _mm256_cmpeq_epi8(v, ctrlZ));
        // The high bits come from the bytes themselves.
        const auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)) |
                          static_cast<std::uint32_t>(_mm256_movemask_epi8(v));
        if (mask != 0) {
            // Bit i stands for p[i], so the lowest set bit is the first hit: mask 0x28 gives p +
            // 3.
            return p + std::countr_zero(mask);
        }
    }
    return findSpecialByte(p, end);  // fewer than 32 bytes left
}
#else
// Keeps the name defined, so callers link in either build.
const char* findSpecialByteAvx2(const char* p, const char* end) {
    return findSpecialByte(p, end);
}
#endif

}  // namespace orvex
