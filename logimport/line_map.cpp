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

// Each word mapper reads the 64 bytes at `p`, drops the bits of the first `dropped` of them
// and writes the others' bits as one word of every kind's bits, `word[kind * kWordStride]`
// (see LineMap::bits). It gives those of the 0x00 bytes, or with kStops those of every byte
// that stops a plain line: LF, 0x00, 0x1A and the bytes of 0x80 and above.
constexpr std::size_t kWordStride = LineMap::kMaxBytes / 64;

#if defined(__SSE2__)
// The bits of the 16 bytes at `at`, put in at bit `shift` of each mask.
template <bool kStops>
void mapPart(const char* at, std::uint64_t (&kinds)[LineMap::kKinds + 1], unsigned shift) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const auto bits = [&](__m128i hits) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << shift;
    };
    kinds[LineMap::kQuotes] |= bits(eq('"'));
    kinds[LineMap::kColons] |= bits(eq(':'));
    kinds[LineMap::kBrackets] |= bits(_mm_or_si128(eq('['), eq(']')));
    kinds[LineMap::kMethodLetters] |= bits(_mm_or_si128(_mm_or_si128(eq('G'), eq('H')), eq('P')));
    kinds[LineMap::kHighBytes] |= bits(v);
    if constexpr (kStops) {
        kinds[LineMap::kKinds] |=
            bits(_mm_or_si128(_mm_or_si128(eq('\0'), eq('\n')), _mm_or_si128(eq('\x1A'), v)));
    } else {
        kinds[LineMap::kKinds] |= bits(eq('\0'));
    }
}
#endif

template <bool kStops>
std::uint64_t mapWordBaseline(const char* p, std::uint64_t* word, unsigned dropped) {
    std::uint64_t kinds[LineMap::kKinds + 1] = {};  // the last: 0x00 bytes (or stops)
#if defined(__SSE2__)
    for (unsigned part = 0; part < 4; ++part) {
        mapPart<kStops>(p + std::size_t{part} * 16, kinds, part * 16);
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        kinds[LineMap::kQuotes] |= c == '"' ? bit : 0;
        kinds[LineMap::kColons] |= c == ':' ? bit : 0;
        kinds[LineMap::kBrackets] |= (c == '[' || c == ']') ? bit : 0;
        kinds[LineMap::kMethodLetters] |= (c == 'G' || c == 'H' || c == 'P') ? bit : 0;
        kinds[LineMap::kHighBytes] |= c >= 0x80 ? bit : 0;
        const bool stop = c == 0 || (kStops && (c == '\n' || c == 0x1A || c >= 0x80));
        kinds[LineMap::kKinds] |= stop ? bit : 0;
    }
#endif
    for (int kind = 0; kind < LineMap::kKinds; ++kind) {
        word[kind * kWordStride] = kinds[kind] >> dropped;
    }
    return kinds[LineMap::kKinds] >> dropped;
}

struct BaselineWordMapper {
    template <bool kStops = false>
    std::uint64_t map(const char* p, std::uint64_t* word, unsigned dropped) const {
        return mapWordBaseline<kStops>(p, word, dropped);
    }
};

#if defined(ORVEX_CAN_BUILD_AVX2)
// The same 32 bytes at a time, on a processor that has AVX2 (asked once): half the
// instructions of the 16-byte steps. The bytes looked for are made into vectors once a line,
// not once a word.
class Avx2WordMapper {
  public:
    [[gnu::target("avx2")]] Avx2WordMapper()
        : quote_(_mm256_set1_epi8('"')),
          colon_(_mm256_set1_epi8(':')),
          open_(_mm256_set1_epi8('[')),
          close_(_mm256_set1_epi8(']')),
          g_(_mm256_set1_epi8('G')),
          h_(_mm256_set1_epi8('H')),
          p_(_mm256_set1_epi8('P')),
          zero_(_mm256_setzero_si256()),
          newline_(_mm256_set1_epi8('\n')),
          ctrlZ_(_mm256_set1_epi8('\x1A')) {
        // Opaque to the compiler, which would otherwise make each vector again for every
        // word (three instructions each) rather than keep it in a register.
        asm(""
            : "+x"(quote_), "+x"(colon_), "+x"(open_), "+x"(close_), "+x"(g_), "+x"(h_), "+x"(p_),
              "+x"(zero_));
        asm("" : "+x"(newline_), "+x"(ctrlZ_));
    }

    template <bool kStops = false>
    [[gnu::target("avx2")]] std::uint64_t map(const char* p, std::uint64_t* word,
                                              unsigned dropped) const {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        word[LineMap::kQuotes * kWordStride] = bits64(eq(a, quote_), eq(b, quote_)) >> dropped;
        word[LineMap::kColons * kWordStride] = bits64(eq(a, colon_), eq(b, colon_)) >> dropped;
        word[LineMap::kBrackets * kWordStride] =
            bits64(either(a, open_, close_), either(b, open_, close_)) >> dropped;
        word[LineMap::kMethodLetters * kWordStride] =
            bits64(_mm256_or_si256(either(a, g_, h_), eq(a, p_)),
                   _mm256_or_si256(either(b, g_, h_), eq(b, p_))) >>
            dropped;
        const std::uint64_t high = bits64(a, b);
        word[LineMap::kHighBytes * kWordStride] = high >> dropped;
        if constexpr (kStops) {
            const std::uint64_t stops =
                bits64(_mm256_or_si256(either(a, zero_, newline_), eq(a, ctrlZ_)),
                       _mm256_or_si256(either(b, zero_, newline_), eq(b, ctrlZ_)));
            return (stops | high) >> dropped;
        }
        return bits64(eq(a, zero_), eq(b, zero_)) >> dropped;
    }

  private:
    [[gnu::target("avx2")]] static __m256i eq(__m256i v, __m256i c) {
        return _mm256_cmpeq_epi8(v, c);
    }
    [[gnu::target("avx2")]] static __m256i either(__m256i v, __m256i c1, __m256i c2) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(v, c1), _mm256_cmpeq_epi8(v, c2));
    }
    [[gnu::target("avx2")]] static std::uint64_t bits64(__m256i low, __m256i high) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
               static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high)))
                   << 32;
    }

    __m256i quote_, colon_, open_, close_, g_, h_, p_, zero_, newline_, ctrlZ_;
};

// The same 64 bytes at a time, on a processor that has the AVX-512 byte instructions (asked
// once): a comparison gives a word of bits at once, with no step to gather them.
class Avx512WordMapper {
  public:
    [[gnu::target("avx512f,avx512bw")]] Avx512WordMapper()
        : quote_(_mm512_set1_epi8('"')),
          colon_(_mm512_set1_epi8(':')),
          open_(_mm512_set1_epi8('[')),
          close_(_mm512_set1_epi8(']')),
          g_(_mm512_set1_epi8('G')),
          h_(_mm512_set1_epi8('H')),
          p_(_mm512_set1_epi8('P')),
          zero_(_mm512_setzero_si512()),
          newline_(_mm512_set1_epi8('\n')),
          ctrlZ_(_mm512_set1_epi8('\x1A')) {
        // Kept in registers, as in Avx2WordMapper.
        asm(""
            : "+v"(quote_), "+v"(colon_), "+v"(open_), "+v"(close_), "+v"(g_), "+v"(h_), "+v"(p_),
              "+v"(zero_));
        asm("" : "+v"(newline_), "+v"(ctrlZ_));
    }

    template <bool kStops = false>
    [[gnu::target("avx512f,avx512bw")]] std::uint64_t map(const char* p, std::uint64_t* word,
                                                          unsigned dropped) const {
        const __m512i v = _mm512_loadu_si512(p);
        word[LineMap::kQuotes * kWordStride] = eq(v, quote_) >> dropped;
        word[LineMap::kColons * kWordStride] = eq(v, colon_) >> dropped;
        word[LineMap::kBrackets * kWordStride] = (eq(v, open_) | eq(v, close_)) >> dropped;
        word[LineMap::kMethodLetters * kWordStride] =
            (eq(v, g_) | eq(v, h_) | eq(v, p_)) >> dropped;
        const std::uint64_t high = _mm512_movepi8_mask(v);
        word[LineMap::kHighBytes * kWordStride] = high >> dropped;
        if constexpr (kStops) {
            return (eq(v, zero_) | eq(v, newline_) | eq(v, ctrlZ_) | high) >> dropped;
        }
        return eq(v, zero_) >> dropped;
    }

  private:
    [[gnu::target("avx512f,avx512bw")]] static std::uint64_t eq(__m512i v, __m512i c) {
        return _mm512_cmpeq_epi8_mask(v, c);
    }

    __m512i quote_, colon_, open_, close_, g_, h_, p_, zero_, newline_, ctrlZ_;
};
#endif

// Clears the bits of every kind from bit `cut` on in the word at `word`.
inline void clearFrom(std::uint64_t* word, unsigned cut) {
    const std::uint64_t before = (std::uint64_t{1} << cut) - 1;
    for (int kind = 0; kind < LineMap::kKinds; ++kind) {
        word[kind * kWordStride] &= before;
    }
}

// Maps the words of `line` (at most LineMap::kMaxBytes) into `bits` with the word mapper of
// one instruction set, which the loop is compiled with (one call per line, not per word),
// and cuts the line at its first 0x00 byte.
template <typename WordMapper>
void mapLine(std::string_view& line, std::uint64_t* bits, const WordMapper& mapWord) {
    const std::size_t n = line.size();
    for (std::size_t word = 0; word * 64 < n; ++word) {
        const std::size_t at = word * 64;
        std::uint64_t nul;
        if (n - at >= 64) {
            nul = mapWord.map(line.data() + at, bits + word, 0);
        } else if (n >= 64) {
            // A last word of fewer than 64 bytes is read as the line's last 64 bytes, the
            // bits of those before it dropped.
            nul = mapWord.map(line.data() + n - 64, bits + word,
                              static_cast<unsigned>(64 - (n - at)));
        } else {
            // A line shorter than a word is read from a copy padded with spaces (a byte of
            // no kind).
            char padded[64];
            std::memset(padded, ' ', sizeof padded);
            std::memcpy(padded, line.data(), n);
            nul = mapWord.map(padded, bits + word, 0);
        }
        if (nul != 0) {
            // The text ends there: its word keeps only the bits before it, as a line's last
            // word does, so that a search of the whole line never looks past its end.
            const auto cut = static_cast<unsigned>(std::countr_zero(nul));
            clearFrom(bits + word, cut);
            line = line.substr(0, at + cut);
            return;
        }
    }
}

// Maps the plain line that `bytes` start with (see LineMap::mapThroughNewline) and gives the
// position of its LF, or npos.
template <typename WordMapper>
std::size_t mapThroughNewline(std::string_view bytes, std::uint64_t* bits,
                              const WordMapper& mapWord) {
    for (std::size_t word = 0; word < kWordStride && (word + 1) * 64 <= bytes.size(); ++word) {
        const std::size_t at = word * 64;
        const std::uint64_t stops = mapWord.template map<true>(bytes.data() + at, bits + word, 0);
        if (stops != 0) {
            const auto cut = static_cast<unsigned>(std::countr_zero(stops));
            if (bytes[at + cut] != '\n') {
                return std::string_view::npos;
            }
            clearFrom(bits + word, cut);
            return at + cut;
        }
    }
    return std::string_view::npos;
}

// Flattened: the word mapper is inlined at every call, however large the compiler finds it.
[[gnu::flatten]] void mapLineBaseline(std::string_view& line, std::uint64_t* bits) {
    mapLine(line, bits, BaselineWordMapper());
}

[[gnu::flatten]] std::size_t mapThroughNewlineBaseline(std::string_view bytes,
                                                       std::uint64_t* bits) {
    return mapThroughNewline(bytes, bits, BaselineWordMapper());
}

#if defined(ORVEX_CAN_BUILD_AVX2)
[[gnu::target("avx2"), gnu::flatten]] void mapLineAvx2(std::string_view& line,
                                                       std::uint64_t* bits) {
    mapLine(line, bits, Avx2WordMapper());
}

[[gnu::target("avx2"), gnu::flatten]] std::size_t mapThroughNewlineAvx2(std::string_view bytes,
                                                                        std::uint64_t* bits) {
    return mapThroughNewline(bytes, bits, Avx2WordMapper());
}

[[gnu::target("avx512f,avx512bw"), gnu::flatten]] void mapLineAvx512(std::string_view& line,
                                                                     std::uint64_t* bits) {
    mapLine(line, bits, Avx512WordMapper());
}

[[gnu::target("avx512f,avx512bw"), gnu::flatten]] std::size_t mapThroughNewlineAvx512(
    std::string_view bytes, std::uint64_t* bits) {
    return mapThroughNewline(bytes, bits, Avx512WordMapper());
}
#endif

}  // namespace

// The processor's answers, asked once when the program starts rather than for every line.
const bool kProcessorHasAvx2 = processorHasAvx2();
const bool kProcessorHasAvx512Bytes = processorHasAvx512Bytes();

LineMap::LineMap(Instructions instructions)
    : wide_(instructions != Instructions::kBaseline && kProcessorHasAvx2),
      widest_(instructions == Instructions::kFastest && kProcessorHasAvx512Bytes) {}

bool LineMap::map(std::string_view& line) {
    knownPlain_ = false;
    if (line.size() > kMaxBytes) {
        return false;
    }
#if defined(ORVEX_CAN_BUILD_AVX2)
    if (widest_) {
        mapLineAvx512(line, bits_);
        return true;
    }
    if (wide_) {
        mapLineAvx2(line, bits_);
        return true;
    }
#endif
    mapLineBaseline(line, bits_);
    return true;
}

std::size_t LineMap::mapThroughNewline(std::string_view bytes) {
#if defined(ORVEX_CAN_BUILD_AVX2)
    const std::size_t newline = widest_ ? mapThroughNewlineAvx512(bytes, bits_)
                                : wide_ ? mapThroughNewlineAvx2(bytes, bits_)
                                        : mapThroughNewlineBaseline(bytes, bits_);
#else
    const std::size_t newline = mapThroughNewlineBaseline(bytes, bits_);
#endif
    knownPlain_ = newline != std::string_view::npos;
    return newline;
}

}  // namespace orvex
