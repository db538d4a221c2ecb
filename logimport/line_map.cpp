#include "logimport/line_map.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/processor_features.h"

#if defined(ORVEX_CAN_BUILD_AVX2)
#include <immintrin.h>
#endif

namespace orvex {

namespace {

#if defined(__SSE2__)
// The bits of the 16 bytes at `at`, put in at bit `shift` of each mask.
inline void mapPart(const char* at, LineMap::Word& w, unsigned shift) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto bits = [&](__m128i hits) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
    };
    w.kinds[LineMap::kQuotes] |= bits(eq('"'));
    w.kinds[LineMap::kColons] |= bits(eq(':'));
    w.kinds[LineMap::kBrackets] |= bits(_mm_or_si128(eq('['), eq(']')));
    w.kinds[LineMap::kMethodLetters] |= bits(_mm_or_si128(_mm_or_si128(eq('G'), eq('H')), eq('P')));
    w.kinds[LineMap::kHighBytes] |= bits(v);
    w.nul |= bits(eq('\0'));
}

void mapWordSse2(const char* p, LineMap::Word& w) {
    w = LineMap::Word{};
    for (unsigned part = 0; part < 4; ++part) {
        mapPart(p + part * 16, w, part * 16);
    }
}
#else
void mapWordPortable(const char* p, LineMap::Word& w) {
    w = LineMap::Word{};
    for (unsigned i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        w.kinds[LineMap::kQuotes] |= c == '"' ? bit : 0;
        w.kinds[LineMap::kColons] |= c == ':' ? bit : 0;
        w.kinds[LineMap::kBrackets] |= (c == '[' || c == ']') ? bit : 0;
        w.kinds[LineMap::kMethodLetters] |= (c == 'G' || c == 'H' || c == 'P') ? bit : 0;
        w.kinds[LineMap::kHighBytes] |= c >= 0x80 ? bit : 0;
        w.nul |= c == 0 ? bit : 0;
    }
}
#endif

#if defined(ORVEX_CAN_BUILD_AVX2)
// The same 32 bytes at a time, on a processor that has AVX2 (asked once): half the
// instructions of the 16-byte steps.
[[gnu::target("avx2")]] inline std::uint64_t bits32(__m256i hits) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

[[gnu::target("avx2")]] inline std::uint64_t bits64(__m256i low, __m256i high) {
    return bits32(low) | bits32(high) << 32;
}

[[gnu::target("avx2")]] void mapWordAvx2(const char* p, LineMap::Word& w) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i quote = _mm256_set1_epi8('"');
    const __m256i colon = _mm256_set1_epi8(':');
    const __m256i open = _mm256_set1_epi8('[');
    const __m256i close = _mm256_set1_epi8(']');
    const __m256i g = _mm256_set1_epi8('G');
    const __m256i h = _mm256_set1_epi8('H');
    const __m256i pLetter = _mm256_set1_epi8('P');
    const __m256i zero = _mm256_setzero_si256();
    w.kinds[LineMap::kQuotes] = bits64(_mm256_cmpeq_epi8(a, quote), _mm256_cmpeq_epi8(b, quote));
    w.kinds[LineMap::kColons] = bits64(_mm256_cmpeq_epi8(a, colon), _mm256_cmpeq_epi8(b, colon));
    w.kinds[LineMap::kBrackets] =
        bits64(_mm256_or_si256(_mm256_cmpeq_epi8(a, open), _mm256_cmpeq_epi8(a, close)),
               _mm256_or_si256(_mm256_cmpeq_epi8(b, open), _mm256_cmpeq_epi8(b, close)));
    w.kinds[LineMap::kMethodLetters] =
        bits64(_mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(a, g), _mm256_cmpeq_epi8(a, h)),
                               _mm256_cmpeq_epi8(a, pLetter)),
               _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, g), _mm256_cmpeq_epi8(b, h)),
                               _mm256_cmpeq_epi8(b, pLetter)));
    w.kinds[LineMap::kHighBytes] = bits64(a, b);
    w.nul = bits64(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
}
#endif

}  // namespace

LineMap::LineMap(Instructions instructions)
    : wide_(instructions == Instructions::kFastest && processorHasAvx2()) {}

void LineMap::mapWord(const char* p, Word& w) const {
#if defined(ORVEX_CAN_BUILD_AVX2)
    if (wide_) {
        mapWordAvx2(p, w);
        return;
    }
#endif
#if defined(__SSE2__)
    mapWordSse2(p, w);
#else
    mapWordPortable(p, w);
#endif
}

bool LineMap::map(std::string_view& line) {
    if (line.size() > kMaxBytes) {
        return false;
    }
    const std::size_t n = line.size();
    for (std::size_t word = 0; word * 64 < n; ++word) {
        const std::size_t at = word * 64;
        Word w;
        if (n - at >= 64) {
            mapWord(line.data() + at, w);
        } else if (n >= 64) {
            // A last word of fewer than 64 bytes is read as the line's last 64 bytes, the
            // bits of those before it dropped.
            const auto dropped = static_cast<unsigned>(64 - (n - at));
            mapWord(line.data() + n - 64, w);
            for (std::uint64_t& bits : w.kinds) {
                bits >>= dropped;
            }
            w.nul >>= dropped;
        } else {
            // A line shorter than a word is read from a copy padded with spaces (a byte of
            // no kind).
            char padded[64];
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, line.data(), n);
            mapWord(padded, w);
        }
        for (int kind = 0; kind < kKinds; ++kind) {
            bits_[kind][word] = w.kinds[kind];
        }
        if (w.nul != 0) {
            // The text ends there; the bits past it are not read.
            line = line.substr(0, at + static_cast<std::size_t>(std::countr_zero(w.nul)));
            return true;
        }
    }
    return true;
}

}  // namespace orvex
