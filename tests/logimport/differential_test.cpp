// The extractors against the plain Boost.Regex search of their patterns: on the real sample
// log, on hand-picked lines, and on many generated and mutated lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <locale>
#include <random>
#include <string>
#include <vector>

#include "tests/logimport/field_reference.h"
#include "tests/support/temp_dir.h"
#include "text/line_reader.h"

namespace orvex {
namespace {

// A missing file gives an empty list and no error here. SampleLogLines then fails on its line
// count, while the mutation test carries on with generated lines.
std::vector<std::string> sampleLogLines() {
    const std::filesystem::path path = std::filesystem::path(ORVEX_TEST_DATA_DIR) / "apache_logs";
    std::vector<std::string> lines;
    if (!std::filesystem::exists(path)) {
        return lines;
    }
    const std::string bytes = test::readFile(path);
    // The views point into bytes, which dies with this function, so each line is copied into a
    // string of its own.
    forEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

const std::vector<std::string>& sampleLines() {
    // Read once, on the first call, and then shared by the tests of this program that need it; the
    // reference stays valid until the program ends.
    static const std::vector<std::string> lines = sampleLogLines();
    return lines;
}

// The reference runs in the program's locale: the classic one, where bytes of 0x80 and
// above are neither word nor space characters.
TEST(FieldDifferential, RunsInTheClassicLocale) {
    // The regular expressions take their character classes from the global locale. In another
    // locale E9 and E0 could count as letters, and the first search below would return three bytes
    // where the extractors are held to "z".
    EXPECT_EQ(std::locale().name(), "C");
    EXPECT_EQ(test::referenceSearch(boost::regex("\\w+"), "\xE9\xE0z"), "z");
    EXPECT_EQ(test::referenceSearch(boost::regex("\\s"), "\xA0\x85\xA1\xA1\v"), "\v");
}

// The count is asserted first, since with no lines the loop would pass without having compared
// anything. An empty difference means that the extractors and the reference agree; the first line
// that differs ends the test.
TEST(FieldDifferential, SampleLogLines) {
    const auto& lines = sampleLines();
    ASSERT_EQ(lines.size(), 10000u) << "sample log in " << ORVEX_TEST_DATA_DIR;
    for (const std::string& line : lines) {
        const std::string diff = test::differenceFromReference(line);
        ASSERT_TRUE(diff.empty()) << diff << "\nline: " << line;
    }
}

// Uses EXPECT, so one run reports each line that differs and not just the first. Many lines are
// near misses: a method with a false start before it (GEGET), an address with an empty group
// (1..2.3.4), a URL with one slash too few, or a quote that is the second byte of a character. The
// last line needs its length of 12 written out, as the string would otherwise stop at the NUL
// inside it.
TEST(FieldDifferential, HandPickedLines) {
    const std::vector<std::string> lines = {
        "",
        "1.2.3.4",
        "1.2.3.",
        "1..2.3.4",
        "12345.6.7.8.9",
        "1.2.3.4.5",
        "a1.2.3.4b",
        "1.2.3\"4.5.6.7.8\"",
        "1.2.3.4:80 5.6.7.8",
        "h:1 [::ffff:1.2.3.4]:8 x",
        " \t 2001:DB8::0:1\t-",
        "::ffff:1.2.3.04",
        "[1::2::3]",
        "\xB0\"1.2.3.4\"",
        "\xB0\xB0\"1.2.3.4\"",
        "GEGET HEHEAD POPOST",
        "TARGET OPTIONS",
        "[",
        "[]",
        "[ ]",
        "[[x] ",
        "[x]]",
        "[x]\v",
        "[x]\xA0",
        "[\xB0]] ",
        "[a\nb]\n",
        "http://a.b",
        "https://a.b.c/d?e=f&amp;g=h#i~j+k@l^m%n;o",
        "ftp://a.b:",
        "http://a.b/,.:",
        "http://a.b/x.,:y",
        "http://a_.-b/-",
        "http://.a.b",
        "http://a..b",
        "https:/a.b http//a.b http:///a.b xhttp://a.b",
        "ftps://a.b httpss://a.b hftp://a.b",
        "http://a\xE9.b http://a.\xE9"
        "b http://a.b\xE9"
        "x",
        "\"GET / HTTP/1.1\"",
        "\"\"\"\"\"",
        "\"\"\"\"\"\"",
        "HTTP/1.1 \"a\" \"b\" \"c\" \"d\" \"e\" \"f\" \"g\"",
        "GET \xB0\"\xB0\"\"a\"",
        "GET \"\x81",
        "GET \"a\x81\"",
        std::string("GET \"a\0\" \"b\"", 12),
    };
    for (const std::string& line : lines) {
        const std::string diff = test::differenceFromReference(line);
        EXPECT_TRUE(diff.empty()) << diff << "\nline: " << line;
    }
}

// A URL's host and tail are walked 32 bytes at a time where the processor can: runs that end
// at every place around those steps and at the line's end, on lines of different lengths.
TEST(FieldDifferential, LongUrlRuns) {
    // What follows the run. The empty text puts the run at the line's end in the first two shapes
    // below; the full stops, the comma and the colon are characters that a URL may contain but
    // does not end with, so the extractor has to step back over them after the long walk.
    const std::string stoppers[] = {"", " ", "\xE9", "\"", ".", ",:", "..", "(x"};
    for (const std::string& stop : stoppers) {
        // Lengths up to 70 pass two full steps of 32 bytes and leave up to 6 bytes over, so a run
        // ends before, on and after both step borders.
        for (std::size_t length = 0; length <= 70; ++length) {
            const std::string run(length, 'a' + static_cast<char>(length % 26));
            const std::string tail(length, length % 2 == 0 ? '/' : '%');
            for (const std::string& line : {
                     "http://" + run + ".b" + stop,            // a long last label
                     "http://" + run + "z.b/" + tail + stop,   // a long tail
                     "x http://a." + run + "c" + stop + " y",  // a long label after a dot
                     std::string(length % 5, ' ') + "https://a.b/" + tail + stop + " \"-\"",
                 }) {
                // The leading spaces of the last shape, 0 to 4 of them, also move the start of the
                // URL within the line.
                const std::string diff = test::differenceFromReference(line);
                EXPECT_TRUE(diff.empty()) << diff << "\nline: " << line;
            }
        }
    }
}

// A small generator with its own arithmetic, so that the lines are the same everywhere.
class Generator {
  public:
    explicit Generator(std::uint64_t seed) : engine_(seed) {}

    // The single place where the engine is read, so one more call anywhere in the class changes
    // all lines made after it. n must not be 0; callers pass a constant, the size of a list that
    // is not empty, or a length plus one.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }

    char interestingByte() {
        static constexpr char kBytes[] =
            "0123456789.\"[] \t\n\r\v\f:/-_,@?^=%&;~+#()!*$|\\'amphtsfGETHADPOSxyz"
            "\x80\x81\xA1\xB0\xE9\xFE\xFF\x1A";
        // The count is passed along because a constructor given only the pointer would stop at the
        // NUL and leave it out. With it, a NUL can land in the middle of a line and cut off the
        // text the extractors may read.
        static const std::string bytes(kBytes, sizeof kBytes);  // with the final 0x00
        return bytes[below(bytes.size())];
    }

    // Whole pieces of log lines next to damaged ones, such as "http:/" or "1234.5.6.7", so that
    // patterns often match almost to their end. "-" is listed twice and so comes up twice as often
    // as any other piece.
    std::string fragment() {
        static const std::vector<std::string> fragments = {"GET",
                                                           "HEAD",
                                                           "POST",
                                                           "HTTP/1.1",
                                                           "HTTP/1.0",
                                                           "http://",
                                                           "https://",
                                                           "ftp://",
                                                           "HTTP://",
                                                           "http:/",
                                                           "://",
                                                           "&amp;",
                                                           "www.example.com",
                                                           "a.b",
                                                           ".com",
                                                           ".",
                                                           "1.2.3.4",
                                                           "192.168.001.010",
                                                           "1234.5.6.7",
                                                           "1.2.3.4567",
                                                           "999.",
                                                           "..",
                                                           "12",
                                                           "[12/Mar/2014:10:15:32 +0800]",
                                                           "[",
                                                           "]",
                                                           "] ",
                                                           "\"",
                                                           "\\\"",
                                                           "\xB0\"",
                                                           "\xA1\xA1",
                                                           "\xD6\xD0\xCE\xC4",
                                                           " ",
                                                           "  ",
                                                           "-",
                                                           "/index.php?id=3&x=y",
                                                           "?q=a,b:c.",
                                                           "#frag",
                                                           "~user",
                                                           "+",
                                                           "@",
                                                           "%20",
                                                           ";",
                                                           ",",
                                                           ":",
                                                           "(",
                                                           ")",
                                                           "<",
                                                           ">",
                                                           "'",
                                                           "!",
                                                           "\t",
                                                           "\r",
                                                           "\n",
                                                           "\x81",
                                                           "\xFF",
                                                           "Mozilla/5.0 (X11; Linux x86_64)",
                                                           "\" 200 5120 \"",
                                                           "\"-\"",
                                                           "_",
                                                           "ftp",
                                                           "http",
                                                           "s",
                                                           "2001:db8::1",
                                                           "::ffff:1.2.3.4",
                                                           "::",
                                                           "fe80:0:0::0:A",
                                                           "[::1]:80",
                                                           "www.example.com:443 ",
                                                           ":8080",
                                                           "-"};
        return fragments[below(fragments.size())];
    }

    // Joins 1 to 24 parts, about a quarter of them single bytes. No fragment is empty, so the line
    // has at least one byte. It may contain line feeds and NUL bytes, which the extractors then
    // meet inside a line.
    std::string generatedLine() {
        std::string line;
        const std::size_t parts = 1 + below(24);
        for (std::size_t i = 0; i < parts; ++i) {
            if (below(4) == 0) {
                line += interestingByte();
            } else {
                line += fragment();
            }
        }
        return line;
    }

    // Takes a random sample line and applies one to six edits, each working on the result of the
    // one before. Without sample lines it starts from a generated line.
    std::string mutatedLine(const std::vector<std::string>& lines) {
        std::string line = lines.empty() ? generatedLine() : lines[below(lines.size())];
        const std::size_t edits = 1 + below(6);
        for (std::size_t e = 0; e < edits; ++e) {
            // May equal line.size(), which the insertions below take as appending. An edit can
            // leave the line empty, and the next one then works at 0.
            const std::size_t at = line.empty() ? 0 : below(line.size() + 1);
            switch (below(6)) {
                case 0:
                    // At the end position there is no byte to replace, so this edit changes
                    // nothing.
                    if (at < line.size()) {
                        line[at] = interestingByte();
                    }
                    break;
                case 1:
                    line.insert(at, 1, interestingByte());
                    break;
                case 2:
                    line.insert(at, fragment());
                    break;
                case 3:
                    // Removes 0 to 7 bytes. Fewer are left near the end, where erase stops by
                    // itself; at == size() is allowed and removes none.
                    line.erase(at, below(8));
                    break;
                case 4:  // duplicate a piece
                    // substr returns a copy, so the insertion does not read from the string it is
                    // changing. The copy has at most 19 bytes and is empty when its start falls on
                    // the end of the line.
                    line.insert(at, line.substr(below(line.size() + 1), below(20)));
                    break;
                default:  // splice with another line
                    if (!lines.empty()) {
                        const std::string& other = lines[below(lines.size())];
                        // Keeps the first at bytes and adds the other line from a random point on.
                        // Either part may be empty, so the result can be one whole line, both in
                        // full, or nothing.
                        line = line.substr(0, at) + other.substr(below(other.size() + 1));
                    }
                    break;
            }
        }
        return line;
    }

  private:
    std::mt19937_64 engine_;
};

// Odd numbers test a generated line and even ones a mutated line, 100000 of each. The first
// disagreement ends the test and prints the line with its number; as the seed is fixed, running
// the same program again with the same sample log leads to the same line.
TEST(FieldDifferential, GeneratedAndMutatedLines) {
    const auto& lines = sampleLines();
    Generator generator(20140312);
    for (int i = 0; i < 200000; ++i) {
        const std::string line = (i % 2) ? generator.generatedLine() : generator.mutatedLine(lines);
        const std::string diff = test::differenceFromReference(line);
        ASSERT_TRUE(diff.empty()) << diff << "\nline #" << i << ": " << line;
    }
}

}  // namespace
}  // namespace orvex
