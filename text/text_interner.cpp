#include "text/text_interner.h"

namespace orvex {

namespace {

std::uint64_t wordAt(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The two halves of the 128-bit product folded into one: every bit of both factors reaches
// most bits of the result. Without a 128-bit type the high half is taken without the carries
// of the low partial products, which a hash may do.
std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    const std::uint64_t low = a * b;
    const std::uint64_t high = (a >> 32) * (b >> 32) + (((a >> 32) * (b & 0xFFFFFFFFu)) >> 32) +
                               (((a & 0xFFFFFFFFu) * (b >> 32)) >> 32);
    return low ^ high;
#endif
}

constexpr std::uint64_t kSecret0 = 0xA0761D6478BD642Full;
constexpr std::uint64_t kSecret1 = 0xE7037ED1A0B428DBull;

}  // namespace

std::uint64_t hashText(std::string_view text) {
    // Sixteen bytes a step, each step one wide multiplication: a user agent of a hundred
    // bytes takes seven.
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
    for (; n >= 16; p += 16, n -= 16) {
        h = foldedProduct(wordAt(p) ^ kSecret0 ^ h, wordAt(p + 8) ^ kSecret1);
    }
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
        a = wordAt(p);
        b = wordAt(p + n - 8);  // overlaps a: the last eight bytes
    } else if (n > 0) {
        std::memcpy(&a, p, n);
    }
    h = foldedProduct(a ^ kSecret0 ^ h, b ^ kSecret1 ^ n);
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

}  // namespace orvex
