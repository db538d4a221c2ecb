#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

#include "text/processor_features.h"

namespace orvex {
namespace {

const char* firstSpecialByte(const char* p, const char* end) {
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '\n' || c == 0x00 || c == 0x1A || c >= 0x80) {
            return p;
        }
    }
    return end;
}

// Every special byte (and a near miss) at every position of texts of every length around the
// scans' 16- and 32-byte steps, both scans; the text is read from an odd start so that no
// step is aligned.
TEST(ByteScan, FindsTheFirstSpecialByteAtEveryPosition) {
    const std::string kinds("\n\0\x1a\x80\xff\x7f\x09\x0b", 8);  // the last three are plain
    for (std::size_t size = 0; size <= 100; ++size) {
        for (std::size_t at = 0; at <= size; ++at) {
            for (const char kind : kinds) {
                std::string buffer(size + 1, 'a');
                if (at < size) {
                    buffer[1 + at] = kind;
                }
                const char* p = buffer.data() + 1;
                const char* end = p + size;
                const char* expected = firstSpecialByte(p, end);
                ASSERT_EQ(findSpecialByte(p, end), expected) << size << " " << at << " " << +kind;
                if (processorHasAvx2()) {
                    ASSERT_EQ(findSpecialByteAvx2(p, end), expected)
                        << size << " " << at << " " << +kind;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvex
