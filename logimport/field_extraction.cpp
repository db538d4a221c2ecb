#include "logimport/field_extraction.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "logimport/ip_address.h"
#include "logimport/line_map.h"
#include "text/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(ORVEX_CAN_BUILD_AVX2)
#include <immintrin.h>
#endif

// The pattern searches (method, time stamp, URL, and findFirstIpv4) do not run a
// regular-expression engine per line: each one is a hand-written matcher that gives exactly
// the leftmost perl-style match of its pattern (first successful path of a backtracking
// search, greedy quantifiers), which is what the engine would return. The character classes
// are those of the "C" locale: `\w` is A-Z a-z 0-9 _, `\s` is space, tab, LF, VT, FF and CR,
// and bytes of 0x80 and above belong to neither.

namespace orvex {

namespace {

enum : std::uint8_t {
    kDigit = 1,     // [0-9]
    kHost = 2,      // [\w\-_]
    kTailAny = 4,   // [\w\-\.,@?^=%&amp;:/~\+#]
    kTailLast = 8,  // [\w\-\@?^=%&amp;/~\+#]
    kSpace = 16,    // \s
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        std::uint8_t m = 0;
        if (c >= '0' && c <= '9') {
            m |= kDigit;
        }
        if (word || c == '-') {
            m |= kHost | kTailAny | kTailLast;
        }
        t[static_cast<std::size_t>(c)] = m;
    }
    for (unsigned char c : std::string_view("@?^=%&;/~+#")) {
        t[c] |= kTailAny | kTailLast;
    }
    for (unsigned char c : std::string_view(".,:")) {
        t[c] |= kTailAny;
    }
    for (unsigned char c : std::string_view(" \t\n\v\f\r")) {
        t[c] |= kSpace;
    }
    return t;
}

constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

inline bool is(char c, std::uint8_t cls) {
    return (kClasses[static_cast<unsigned char>(c)] & cls) != 0;
}

// The end of the run of bytes of the class `cls` (one bit) that starts at `pos`: four bytes
// at a time while all four are in it, then byte by byte.
inline std::size_t endOfRunBaseline(std::string_view s, std::size_t pos, std::uint8_t cls) {
    const std::size_t n = s.size();
    const auto at = [&](std::size_t i) { return kClasses[static_cast<unsigned char>(s[i])]; };
    while (pos + 4 <= n && (at(pos) & at(pos + 1) & at(pos + 2) & at(pos + 3) & cls) != 0) {
        pos += 4;
    }
    while (pos < n && is(s[pos], cls)) {
        ++pos;
    }
    return pos;
}

#if defined(ORVEX_CAN_BUILD_AVX2)
// A class as two tables of 16 bytes: byte b is in it when low[b & 15] & high[b >> 4] is not
// zero. Every class holds ASCII bytes only, so the high half 0 to 7 names one bit, and the
// bytes from 0x80 on meet a zero in `high`.
struct NibbleTables {
    alignas(16) std::uint8_t low[16];
    alignas(16) std::uint8_t high[16];
};

constexpr NibbleTables nibbleTablesOf(std::uint8_t cls) {
    NibbleTables t{};
    for (int c = 0; c < 128; ++c) {
        if ((kClasses[static_cast<std::size_t>(c)] & cls) != 0) {
            t.low[c & 15] = static_cast<std::uint8_t>(t.low[c & 15] | (1u << (c >> 4)));
        }
    }
    for (int h = 0; h < 8; ++h) {
        t.high[h] = static_cast<std::uint8_t>(1u << h);
    }
    return t;
}

constexpr NibbleTables kHostTables = nibbleTablesOf(kHost);
constexpr NibbleTables kTailAnyTables = nibbleTablesOf(kTailAny);

// The bits of the 32 bytes at `p` that are not in the class.
[[gnu::target("avx2")]] inline std::uint32_t outsideBits(const char* p, __m256i low, __m256i high) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i lowHits = _mm256_shuffle_epi8(low, _mm256_and_si256(bytes, nibble));
    const __m256i highHits =
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble));
    const __m256i inside = _mm256_and_si256(lowHits, highHits);
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(inside, _mm256_setzero_si256())));
}

// The same end, 32 bytes at a time. Every read stays inside the text: the bytes after the
// last whole 32 are read as the text's last 32, those before `pos` dropped.
[[gnu::target("avx2")]] std::size_t endOfRunAvx2(std::string_view s, std::size_t pos,
                                                 std::uint8_t cls) {
    const std::size_t n = s.size();
    if (n < 32) {
        return endOfRunBaseline(s, pos, cls);
    }
    const NibbleTables& tables = cls == kHost ? kHostTables : kTailAnyTables;
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.low)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high)));
    for (; pos + 32 <= n; pos += 32) {
        const std::uint32_t outside = outsideBits(s.data() + pos, low, high);
        if (outside != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(outside));
        }
    }
    if (pos < n) {
        const std::uint32_t outside = outsideBits(s.data() + n - 32, low, high) >> (32 - (n - pos));
        if (outside != 0) {
            return pos + static_cast<std::size_t>(std::countr_zero(outside));
        }
    }
    return n;
}
#endif

// The end of a run with the instructions the caller was compiled for: a URL's host and tail
// run for dozens of bytes.
template <bool kWide>
inline std::size_t endOfRun(std::string_view s, std::size_t pos, std::uint8_t cls) {
#if defined(ORVEX_CAN_BUILD_AVX2)
    if constexpr (kWide) {
        return endOfRunAvx2(s, pos, cls);
    }
#endif
    return endOfRunBaseline(s, pos, cls);
}

// The positions of one byte value in a text, in rising order: from the line's map, or scanned
// for 16 bytes at a time. The bytes between two hits are mostly a few dozen (from one quote of
// a line to the next), where a library call per hit would cost more than the scan itself.
class BytePositions {
  public:
    // The bytes of `kind` on the map of the whole line `s`, which holds no bits past its end.
    BytePositions(std::string_view s, const LineMap& map, LineMap::Kind kind, std::size_t from)
        : data_(s.data()), size_(s.size()), bits_(map.bits(kind)), block_(from & ~std::size_t{63}) {
        load();
        hits_ &= ~std::uint64_t{0} << (from & 63);
    }
    // The bytes `c`, scanned.
    BytePositions(std::string_view s, char c, std::size_t from)
        : data_(s.data()), size_(s.size()), c_(c), block_(from) {
        load();
    }

    // The next position, kNotFound after the last.
    std::size_t next() {
        while (hits_ == 0) {
            block_ += bits_ != nullptr ? 64 : kScanBlock;
            if (block_ >= size_) {
                return kNotFound;
            }
            load();
        }
        const std::size_t pos = block_ + static_cast<std::size_t>(std::countr_zero(hits_));
        hits_ &= hits_ - 1;
        return pos;
    }

  private:
    static constexpr std::size_t kScanBlock = 16;

    // The hits among the bytes from block_ on (up to 64 mapped ones, or kScanBlock scanned).
    void load() {
        hits_ = 0;
        if (block_ >= size_) {
            return;
        }
        if (bits_ != nullptr) {
            hits_ = bits_[block_ / 64];
            return;
        }
#if defined(__SSE2__)
        if (size_ >= kScanBlock) {
            // The last block is read as the text's last 16 bytes, the ones before it dropped.
            const std::size_t at = std::min(block_, size_ - kScanBlock);
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + at));
            hits_ = static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c_)))) >>
                    (block_ - at);
            return;
        }
#endif
        const std::size_t end = std::min(size_, block_ + kScanBlock);
        for (std::size_t i = block_; i < end; ++i) {
            if (data_[i] == c_) {
                hits_ |= std::uint64_t{1} << (i - block_);
            }
        }
    }

    const char* data_;
    std::size_t size_;
    char c_ = 0;                           // scanned for without a map
    const std::uint64_t* bits_ = nullptr;  // the map's bits of the kind, when there is a map
    std::size_t block_;                    // the position of bit 0 of hits_
    std::uint64_t hits_ = 0;
};

std::size_t find(std::string_view s, char c, std::size_t from) {
    return BytePositions(s, c, from).next();
}

// Gives `visit` the position of every byte of `kind` on the map of the whole line `s`, in
// rising order, until it returns true; whether it did. The words are read into local
// variables: what `visit` stores cannot change what the loop reads next.
template <typename Visit>
bool visitOnMap(std::string_view s, const LineMap& map, LineMap::Kind kind, Visit&& visit) {
    const std::uint64_t* bits = map.bits(kind);  // none past the line's end
    for (std::size_t block = 0; block < s.size(); block += 64) {
        for (std::uint64_t hits = bits[block / 64]; hits != 0; hits &= hits - 1) {
            if (visit(block + static_cast<std::size_t>(std::countr_zero(hits)))) {
                return true;
            }
        }
    }
    return false;
}

// The positions of `c` in the whole line `s`, which the map holds as `kind`: on the map when
// there is one.
BytePositions positionsOf(std::string_view s, const LineMap* map, LineMap::Kind kind, char c,
                          std::size_t from) {
    return map != nullptr ? BytePositions(s, *map, kind, from) : BytePositions(s, c, from);
}

// Index of the first byte of 0x80 or above, or the size when there is none.
std::size_t firstHighByte(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        const unsigned highBits = static_cast<unsigned>(_mm_movemask_epi8(bytes));
        if (highBits != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(highBits));
        }
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & 0x8080808080808080ULL) {
            break;
        }
    }
    while (i < n && !isLeadByte(static_cast<unsigned char>(s[i]))) {
        ++i;
    }
    return i;
}

// Tells which positions start a character: a byte of 0x80 or above and the byte after it are
// one character, counted from the start of the text. Cheapest when queried in rising order.
class CharStarts {
  public:
    CharStarts(std::string_view s, const LineMap* map)
        : s_(s),
          plain_(map != nullptr ? firstMapped(s, *map) : firstHighByte(s)),
          cursor_(plain_) {}

    bool at(std::size_t pos) {
        if (pos <= plain_) {
            return true;
        }
        if (pos < cursor_) {
            cursor_ = plain_;
            trail_ = false;
        }
        while (cursor_ < pos) {
            trail_ = !trail_ && isLeadByte(static_cast<unsigned char>(s_[cursor_]));
            ++cursor_;
        }
        return !trail_;
    }

  private:
    static std::size_t firstMapped(std::string_view s, const LineMap& map) {
        if (map.knownPlain()) {
            return s.size();
        }
        const std::uint64_t* high = map.bits(LineMap::kHighBytes);
        for (std::size_t word = 0; word * 64 < s.size(); ++word) {
            if (high[word] != 0) {
                return std::min(s.size(),
                                word * 64 + static_cast<std::size_t>(std::countr_zero(high[word])));
            }
        }
        return s.size();
    }

    std::string_view s_;
    std::size_t plain_;   // every position up to here starts a character
    std::size_t cursor_;  // positions below this have been classified
    bool trail_ = false;  // whether position cursor_ is a second byte
};

// --- "[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}" ---------------------------------------
//
// A run of digits followed by a dot only matches `[0-9]{1,3}\.` when it is 1 to 3 long (more
// digits leave a digit where the dot must be, and giving digits back does not help), so the
// middle groups are fixed, and the last one takes up to three digits. The match therefore
// hangs on its first dot: every candidate start lies 1 to 3 digits before a dot, and dots
// are tried from the left.

std::size_t digitRun(std::string_view s, std::size_t pos, std::size_t max) {
    std::size_t r = 0;
    while (r < max && pos + r < s.size() && is(s[pos + r], kDigit)) {
        ++r;
    }
    return r;
}

std::string_view findIpv4(std::string_view s) {
    std::size_t dot = find(s, '.', 0);
    while (dot != kNotFound) {
        std::size_t before = 0;
        while (before < 3 && before < dot && is(s[dot - 1 - before], kDigit)) {
            ++before;
        }
        if (before > 0) {
            std::size_t pos = dot + 1;
            bool ok = true;
            for (int group = 0; group < 2 && ok; ++group) {
                const std::size_t r = digitRun(s, pos, 4);
                ok = r >= 1 && r <= 3 && pos + r < s.size() && s[pos + r] == '.';
                pos += r + 1;
            }
            if (ok) {
                const std::size_t r = digitRun(s, pos, 3);
                if (r > 0) {
                    const std::size_t start = dot - before;
                    return s.substr(start, pos + r - start);
                }
            }
        }
        dot = find(s, '.', dot + 1);
    }
    return {};
}

// --- "GET|HEAD|POST" ------------------------------------------------------------------------
//
// The three words start with different letters, so at most one can stand at a position; the
// leftmost occurrence of any of them is the match.

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;

// Nonzero when one of the eight bytes of `word` may equal `b` (exact when none does).
inline std::uint64_t mayHoldByte(std::uint64_t word, unsigned char b) {
    const std::uint64_t x = word ^ (kOnes * b);
    return (x - kOnes) & ~x & (kOnes * 0x80);
}

// The method word starting at `i`, if any.
inline std::size_t methodAt(std::string_view s, std::size_t i) {
    const std::string_view rest = s.substr(i);
    switch (s[i]) {
        case 'G':
            return rest.starts_with("GET") ? 3 : 0;
        case 'H':
            return rest.starts_with("HEAD") ? 4 : 0;
        case 'P':
            return rest.starts_with("POST") ? 4 : 0;
        default:
            return 0;
    }
}

std::string_view findMethod(std::string_view s, const LineMap* map = nullptr) {
    const std::size_t n = s.size();
    if (map != nullptr) {
        // Straight from the map's words: the first G, H or P is mostly the method's.
        const std::uint64_t* letters = map->bits(LineMap::kMethodLetters);
        for (std::size_t word = 0; word * 64 < n; ++word) {
            for (std::uint64_t hits = letters[word]; hits != 0; hits &= hits - 1) {
                const std::size_t k = word * 64 + static_cast<std::size_t>(std::countr_zero(hits));
                if (k >= n) {
                    return {};
                }
                if (const std::size_t length = methodAt(s, k)) {
                    return s.substr(k, length);
                }
            }
        }
        return {};
    }
    std::size_t i = 0;
    // Eight bytes at a time past stretches without any G, H or P.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (mayHoldByte(word, 'G') | mayHoldByte(word, 'H') | mayHoldByte(word, 'P')) {
            for (std::size_t k = i; k < i + 8; ++k) {
                if (const std::size_t length = methodAt(s, k)) {
                    return s.substr(k, length);
                }
            }
        }
    }
    for (; i < n; ++i) {
        if (const std::size_t length = methodAt(s, i)) {
            return s.substr(i, length);
        }
    }
    return {};
}

// --- "(\[[^\[\]]+\])\s" ---------------------------------------------------------------------
//
// After an opening bracket the class run is taken whole (a shorter run leaves a class byte
// where the closing bracket must be), so from each opening bracket there is one try: the run
// must be non-empty, end at a closing bracket, and a space character must follow.

// The same on a line's map, going from bracket to bracket.
std::string_view findTimeOnMap(std::string_view s, const LineMap& map) {
    BytePositions brackets(s, map, LineMap::kBrackets, 0);
    const auto nextOpening = [&] {
        std::size_t pos = brackets.next();
        while (pos != kNotFound && s[pos] != '[') {
            pos = brackets.next();
        }
        return pos;
    };
    std::size_t open = nextOpening();
    while (open != kNotFound) {
        const std::size_t j = brackets.next();
        if (j == kNotFound) {
            return {};
        }
        if (s[j] == ']' && j > open + 1 && j + 1 < s.size() && is(s[j + 1], kSpace)) {
            return s.substr(open, j + 2 - open);
        }
        open = s[j] == '[' ? j : nextOpening();
    }
    return {};
}

std::string_view findTime(std::string_view s, const LineMap* map = nullptr) {
    if (map != nullptr) {
        return findTimeOnMap(s, *map);
    }
    const std::size_t n = s.size();
    std::size_t open = find(s, '[', 0);
    while (open != kNotFound) {
        std::size_t j = open + 1;
        while (j < n && s[j] != '[' && s[j] != ']') {
            ++j;
        }
        if (j >= n) {
            return {};
        }
        if (s[j] == ']' && j > open + 1 && j + 1 < n && is(s[j + 1], kSpace)) {
            return s.substr(open, j + 2 - open);
        }
        open = s[j] == '[' ? j : find(s, '[', j + 1);
    }
    return {};
}

// ---
// "(http|ftp|https):\/\/[\w\-_]+(\.[\w\-_]+)+([\w\-\.,@?^=%&amp;:/~\+#]*[\w\-\@?^=%&amp;/~\+#])?"
//
// Every match holds "://" right after its scheme, and at most one scheme can end before a
// given "://", so the "://" occurrences are tried from the left. The host part is greedy and
// always taken whole: the labels and dots are disjoint classes, and once the host has
// matched, the optional tail cannot make the match fail. The tail is the longest run of the
// first set cut back to its last byte of the second set (the second set lies inside the
// first); with no such byte the tail is left out.

std::size_t schemeStart(std::string_view s, std::size_t colon) {
    const auto endsWith = [&](std::string_view scheme) {
        return colon >= scheme.size() && s.substr(colon - scheme.size(), scheme.size()) == scheme;
    };
    if (endsWith("https")) {
        return colon - 5;
    }
    if (endsWith("http")) {
        return colon - 4;
    }
    if (endsWith("ftp")) {
        return colon - 3;
    }
    return kNotFound;
}

// The URL whose scheme ends at the colon at `colon`, or nothing.
template <bool kWide>
std::string_view urlAtColon(std::string_view s, std::size_t colon) {
    const std::size_t n = s.size();
    if (colon + 2 >= n || s[colon + 1] != '/' || s[colon + 2] != '/') {
        return {};
    }
    const std::size_t start = schemeStart(s, colon);
    std::size_t pos = colon + 3;
    if (start == kNotFound || pos >= n || !is(s[pos], kHost)) {
        return {};
    }
    pos = endOfRun<kWide>(s, pos, kHost);
    bool dotted = false;
    while (pos + 1 < n && s[pos] == '.' && is(s[pos + 1], kHost)) {
        pos = endOfRun<kWide>(s, pos + 2, kHost);
        dotted = true;
    }
    if (!dotted) {
        return {};
    }
    // The run of the first set, then back to its last byte of the second.
    std::size_t end = endOfRun<kWide>(s, pos, kTailAny);
    while (end > pos && !is(s[end - 1], kTailLast)) {
        --end;
    }
    return s.substr(start, end - start);  // never empty: it holds the scheme
}

template <bool kWide>
std::string_view findUrlOn(std::string_view s, const LineMap* map) {
    std::string_view url;
    if (map != nullptr) {
        visitOnMap(s, *map, LineMap::kColons, [&](std::size_t colon) {
            url = urlAtColon<kWide>(s, colon);
            return !url.empty();
        });
        return url;
    }
    BytePositions colons(s, ':', 0);
    for (std::size_t colon = colons.next(); colon != kNotFound; colon = colons.next()) {
        url = urlAtColon<kWide>(s, colon);
        if (!url.empty()) {
            break;
        }
    }
    return url;
}

#if defined(ORVEX_CAN_BUILD_AVX2)
// Flattened: the run walker is inlined at its three calls.
[[gnu::target("avx2"), gnu::flatten]] std::string_view findUrlAvx2(std::string_view s,
                                                                   const LineMap* map) {
    return findUrlOn<true>(s, map);
}
#endif

// On a line mapped with AVX2, the URL's runs are walked 32 bytes at a time.
std::string_view findUrl(std::string_view s, const LineMap* map = nullptr) {
#if defined(ORVEX_CAN_BUILD_AVX2)
    if (map != nullptr && map->wide()) {
        return findUrlAvx2(s, map);
    }
#endif
    return findUrlOn<false>(s, map);
}

// --- the user agent -------------------------------------------------------------------------
//
// Four passes each move to the next double quote, starting over at the first one after a
// failed search; the quote the fourth pass lands on therefore depends only on how many
// quotes the line holds: 1 -> 1st, 2 -> 2nd, 3 -> 1st, 4 -> none, 5 or more -> 5th. The result
// runs from that quote to the second-to-last byte, every quote removed.

struct Quotes {
    std::array<std::size_t, 5> at{};
    std::size_t count = 0;  // stops counting at 5
};

Quotes findQuotes(std::string_view s, const LineMap* map, CharStarts& starts) {
    Quotes q;
    if (map != nullptr) {
        std::size_t count = 0;
        visitOnMap(s, *map, LineMap::kQuotes, [&](std::size_t pos) {
            if (starts.at(pos)) {
                q.at[count++] = pos;
            }
            return count == q.at.size();
        });
        q.count = count;
        return q;
    }
    BytePositions quotes(s, '"', 0);
    for (std::size_t pos = quotes.next(); pos != kNotFound && q.count < q.at.size();
         pos = quotes.next()) {
        if (starts.at(pos)) {
            q.at[q.count++] = pos;
        }
    }
    return q;
}

std::size_t chosenQuote(const Quotes& q) {
    switch (q.count) {
        case 1:
        case 3:
            return q.at[0];
        case 2:
            return q.at[1];
        case 5:
            return q.at[4];
        default:
            return kNotFound;
    }
}

// Whether the line holds GET, HEAD, POST or HTTP/1.1 as a text search finds it. `method` is
// the leftmost byte-wise match of the three words: when it starts a character, the search for
// its word finds it too.
bool holdsRequestWord(std::string_view s, std::string_view method, CharStarts& starts) {
    if (!method.empty() && starts.at(static_cast<std::size_t>(method.data() - s.data()))) {
        return true;
    }
    if (!method.empty() &&
        (containsText(s, "GET") || containsText(s, "HEAD") || containsText(s, "POST"))) {
        return true;
    }
    return containsText(s, "HTTP/1.1");
}

std::string_view userAgentOf(std::string_view s, const LineMap* map, std::string_view method,
                             const Quotes& quotes, CharStarts& starts, std::string& storage) {
    const std::size_t from = chosenQuote(quotes);
    if (from == kNotFound || !holdsRequestWord(s, method, starts)) {
        return {};
    }
    // The cut starts at the chosen quote (a character start) and ends one byte before the end
    // of the line; the quote itself goes, and so does every later quote that starts a
    // character.
    const std::size_t end = s.size() - 1;
    std::size_t copied = from + 1;
    BytePositions later = positionsOf(s, map, LineMap::kQuotes, '"', copied);
    // The next quote that goes: one before `end` that starts a character.
    const auto nextCut = [&] {
        for (std::size_t pos = later.next(); pos < end; pos = later.next()) {
            if (starts.at(pos)) {
                return pos;
            }
        }
        return kNotFound;
    };
    std::size_t pos = nextCut();
    if (pos == kNotFound) {
        return copied < end ? s.substr(copied, end - copied) : std::string_view();
    }
    storage.clear();
    storage.reserve(end - copied);  // at most this long: a long one is not grown by doubling
    for (; pos != kNotFound; pos = nextCut()) {
        storage.append(s.substr(copied, pos - copied));
        copied = pos + 1;
    }
    storage.append(s.substr(copied, end - copied));
    return storage;
}

// The leftmost match in the text up to its first 0x00 byte. A match that ends before the
// first 0x00 byte is also the leftmost match of the cut text (no pattern looks at the end of
// the text, so cutting it cannot make an earlier start succeed), so the bytes after a match
// need not be looked at.
template <typename Find>
std::string_view searchBeforeNul(std::string_view line, Find find) {
    const std::string_view match = find(line);
    if (match.empty()) {
        return match;
    }
    const std::size_t end = static_cast<std::size_t>(match.data() - line.data()) + match.size();
    const void* nul = std::memchr(line.data(), '\0', end);
    if (nul == nullptr) {
        return match;
    }
    return find(
        line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data())));
}

// --- the client field ------------------------------------------------------------------------

inline bool isFieldSeparator(char c) {
    return c == ' ' || c == '\t';
}

// The field that starts at the first non-separator byte at or after `pos`; `pos` moves past it.
std::string_view nextField(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && isFieldSeparator(s[pos])) {
        ++pos;
    }
    const std::size_t start = pos;
    while (pos < s.size() && !isFieldSeparator(s[pos])) {
        ++pos;
    }
    return s.substr(start, pos - start);
}

// 1 to 5 digits and nothing else.
bool isPort(std::string_view s) {
    if (s.empty() || s.size() > 5) {
        return false;
    }
    for (const char c : s) {
        if (!is(c, kDigit)) {
            return false;
        }
    }
    return true;
}

// "name:port" as a virtual host is logged in front of the client.
bool isVirtualHost(std::string_view field) {
    const std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos || !isPort(field.substr(colon + 1))) {
        return false;
    }
    for (const char c : field.substr(0, colon)) {
        if (!is(c, kHost) && c != '.') {
            return false;
        }
    }
    return true;
}

// The end of "a.b.c.d" (1 to 3 digits each) at the start of `s`, or 0.
#if defined(__SSE2__)
// Read from the digits and dots of the first 16 bytes, which hold any such address with
// the byte after it, or show that none is there (three groups and three dots fill at most 12
// bytes, so a fourth group reaching byte 16 has four digits).
std::size_t dottedEnd(std::string_view s) {
    char padded[16];
    const char* p = s.data();
    if (s.size() < sizeof padded) {
        std::memset(padded, ' ', sizeof padded);
        if (!s.empty()) {
            std::memcpy(padded, s.data(), s.size());
        }
        p = padded;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const auto digits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
    auto dots = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
    // The first byte that is neither (bits 16 and up of both masks are clear).
    const auto stop = static_cast<unsigned>(std::countr_zero(~(digits | dots)));
    dots &= (1U << stop) - 1;
    // Three dots at least (counted by clearing the lowest: std::popcount is a library call
    // on processors the program is built for).
    const unsigned afterFirst = dots & (dots - 1);
    const unsigned afterSecond = afterFirst & (afterFirst - 1);
    if (afterSecond == 0) {
        return 0;
    }
    const auto first = static_cast<unsigned>(std::countr_zero(dots));
    const auto second = static_cast<unsigned>(std::countr_zero(afterFirst));
    const auto third = static_cast<unsigned>(std::countr_zero(afterSecond));
    const auto last = static_cast<unsigned>(std::countr_zero(~digits >> (third + 1)));
    const auto isGroup = [](unsigned length) { return length - 1 < 3; };  // 1 to 3 digits
    if (!isGroup(first) || !isGroup(second - first - 1) || !isGroup(third - second - 1) ||
        !isGroup(last)) {
        return 0;
    }
    return third + 1 + last;
}
#else
std::size_t dottedEnd(std::string_view s) {
    std::size_t pos = 0;
    for (int group = 0; group < 4; ++group) {
        if (group > 0) {
            if (pos >= s.size() || s[pos] != '.') {
                return 0;
            }
            ++pos;
        }
        const std::size_t run = digitRun(s, pos, 4);
        if (run == 0 || run > 3) {
            return 0;
        }
        pos += run;
    }
    return pos;
}
#endif

// The address of a field "a.b.c.d" or "a.b.c.d:port", else empty.
std::string_view dottedClient(std::string_view field) {
    const std::size_t end = dottedEnd(field);
    if (end != 0 && (end == field.size() || (field[end] == ':' && isPort(field.substr(end + 1))))) {
        return field.substr(0, end);
    }
    return {};
}

std::string_view clientOf(std::string_view line, std::string& storage) {
    // The usual line: an IPv4 address, then a separator.
    if (!line.empty() && is(line[0], kDigit)) {
        const std::size_t end = dottedEnd(line);
        if (end != 0 && (end == line.size() || isFieldSeparator(line[end]))) {
            return line.substr(0, end);
        }
    }
    std::size_t pos = 0;
    std::string_view field = nextField(line, pos);
    if (isVirtualHost(field)) {
        field = nextField(line, pos);
    }
    if (field.empty()) {
        return {};
    }
    if (is(field[0], kDigit)) {
        if (const std::string_view address = dottedClient(field); !address.empty()) {
            return address;
        }
    }
    storage.clear();
    if (canonicalIpv6(field, storage)) {
        return storage;
    }
    return {};
}

}  // namespace

std::string_view findFirstIpv4(std::string_view text) {
    return findIpv4(text);
}

std::string_view clientAddress(std::string_view line, std::string& storage) {
    return clientOf(cutAtNul(line), storage);
}

Text extractIp(std::string_view line) {
    std::string storage;
    return Text(clientAddress(line, storage));
}

Text extractMethod(std::string_view line) {
    return Text(searchBeforeNul(line, [](std::string_view s) { return findMethod(s); }));
}

Text extractTime(std::string_view line) {
    return Text(searchBeforeNul(line, [](std::string_view s) { return findTime(s); }));
}

Text extractUrl(std::string_view line) {
    return Text(searchBeforeNul(line, [](std::string_view s) { return findUrl(s); }));
}

Text extractUserAgent(std::string_view line) {
    line = cutAtNul(line);
    CharStarts starts(line, nullptr);
    const Quotes quotes = findQuotes(line, nullptr, starts);
    std::string storage;
    return Text(userAgentOf(line, nullptr, findMethod(line), quotes, starts, storage));
}

namespace {

// The fields of `line`, searched on its map, or as it is without one.
void extractOn(std::string_view line, const LineMap* map, LineFields& fields) {
    CharStarts starts(line, map);
    const Quotes quotes = findQuotes(line, map, starts);
    fields.ip = clientOf(line, fields.ipStorage);
    fields.method = findMethod(line, map);
    fields.time = findTime(line, map);
    fields.url = findUrl(line, map);
    fields.userAgent =
        userAgentOf(line, map, fields.method, quotes, starts, fields.userAgentStorage);
}

}  // namespace

void extractFields(std::string_view line, LineFields& fields) {
    // The usual line is mapped once and searched on the map; a very long one is searched as
    // it is.
    LineMap lineMap;
    if (lineMap.map(line)) {
        extractOn(line, &lineMap, fields);
    } else {
        extractOn(cutAtNul(line), nullptr, fields);
    }
}

void extractFields(std::string_view line, const LineMap& map, LineFields& fields) {
    extractOn(line, &map, fields);
}

}  // namespace orvex
