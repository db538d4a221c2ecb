/*
 * Checks that reading lines from a file and splitting the same bytes in memory follow one set of
 * rules. LF ends a line, one CR before it is dropped, 0x00 or 0x1A ends the whole text, and a lead
 * byte takes the next byte with it, even an LF, though not a 0x00. Helpers collect the lines
 * through readLine, through aheadBytes with takeAheadLine, and through forEachLine, so one
 * expected list serves all three paths. Other tests follow the reader's state as a file grows,
 * after seeking, on names that cannot be read, and at large sizes and offsets.
 */
#include "text/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <vector>

#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using Lines = std::vector<std::string>;

Lines readAllLines(const std::filesystem::path& path, std::size_t blockSize) {
    LineReader reader(path, blockSize);
    Lines lines;
    std::string line;
    while (reader.readLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

// The same, taking each plain line whose end lies among the bytes read ahead as a caller that
// finds that end itself does (takeAheadLine), and any other line with readLine.
Lines readAllAhead(const std::filesystem::path& path, std::size_t blockSize) {
    LineReader reader(path, blockSize);
    Lines lines;
    std::string line;
    while (true) {
        // Asked for anew in every round, because taking a line by either way moves the reader on.
        const std::string_view ahead = reader.aheadBytes();
        // Besides LF, the search stops at bytes a plain cut cannot handle: 0x00 and 0x1A end the
        // text, and a byte from 0x80 up may be a lead byte that takes the following LF as its
        // second half.
        const auto stop = std::find_if(ahead.begin(), ahead.end(), [](char c) {
            return c == '\n' || c == '\0' || c == '\x1A' || static_cast<unsigned char>(c) >= 0x80;
        });
        if (stop != ahead.end() && *stop == '\n') {
            // CR is not a stop byte, so for "a\r\nb" the length passed is 2 and takeAheadLine
            // itself has to drop the CR to give "a".
            lines.emplace_back(
                reader.takeAheadLine(static_cast<std::size_t>(stop - ahead.begin())));
        } else if (reader.readLine(line)) {
            lines.push_back(line);
        } else {
            return lines;
        }
    }
}

Lines splitInMemory(std::string_view bytes) {
    Lines lines;
    forEachLine(bytes, [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The name becomes part of the test's name, where GoogleTest accepts only ASCII letters, digits
// and underscores and no duplicates.
struct LineCase {
    const char* name;
    std::string bytes;
    Lines expected;
};

class LineRules : public ::testing::TestWithParam<LineCase> {};

// Every case is read through the file reader with several block sizes (so that lines and
// two-byte characters straddle block ends) and through the in-memory splitter.
TEST_P(LineRules, FileAndMemoryReadersAgree) {
    const LineCase& c = GetParam();
    test::TempDir dir;
    const auto path = dir / "file.txt";
    test::writeFile(path, c.bytes);
    // 16 and 17 put the block ends at different places in the same bytes, while the largest size
    // holds each case whole.
    for (std::size_t block : {16u, 17u, 64u, 1u << 18}) {
        EXPECT_EQ(readAllLines(path, block), c.expected) << "block size " << block;
        EXPECT_EQ(readAllAhead(path, block), c.expected) << "block size " << block;
    }
    EXPECT_EQ(splitInMemory(c.bytes), c.expected);
}

const std::string kLong(1000, 'x');

// Strings with 0x00 are built with an explicit length, since a plain literal would be cut there.
// Text before an ending byte still counts as a line, but an empty rest does not: "ab\0" gives
// "ab", while "a\n\0" gives only "a". In "ab\x81\ncd\nef" the bytes 81 0A are one character, so
// the first line runs on to the LF after "cd".
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRules,
    ::testing::Values(
        LineCase{"EmptyFile", "", {}}, LineCase{"LfEnds", "a\nb\n", {"a", "b"}},
        LineCase{"CrLfEndsReadLikeLf", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"NoFinalLf", "a\nb", {"a", "b"}},
        LineCase{"CrCrLfKeepsOneCr", "a\r\r\nb", {"a\r", "b"}},
        LineCase{"LoneCrDoesNotEndALine", "a\rb\rc", {"a\rb\rc"}},
        LineCase{"FinalCrIsRemoved", "a=1\rb=2\r", {"a=1\rb=2"}},
        LineCase{"EmptyLinesInTheMiddle", "a\n\n\nb\n", {"a", "", "", "b"}},
        LineCase{"OnlyALineFeed", "\n", {""}},
        LineCase{"LeadByteSwallowsLineFeed", "ab\x81\ncd\nef", {"ab\x81\ncd", "ef"}},
        // The CR rule looks at the line's last byte, even when it is a second byte.
        LineCase{"CrAsSecondByteIsStillRemoved", "a\x81\r\nb", {"a\x81", "b"}},
        LineCase{"TwoByteCharactersPassThrough", "\xD6\xD0\xCE\xC4\n", {"\xD6\xD0\xCE\xC4"}},
        LineCase{"LeadByteAtEndOfFile", "ab\x81", {"ab\x81"}},
        LineCase{"NulEndsTheText", std::string("ab\0cd\nef\n", 9), {"ab"}},
        LineCase{"CtrlZEndsTheText",
                 "ab\x1A"
                 "cd\nef\n",
                 {"ab"}},
        LineCase{"CtrlZInASecondLine", "one\ntwo\x1Athree\nfour", {"one", "two"}},
        LineCase{"NulAtLineStartEndsWithoutALine", std::string("a\n\0b\n", 5), {"a"}},
        LineCase{"LeadByteTakesCtrlZAsItsSecondByte",
                 "a\x81\x1A"
                 "b\nc",
                 {"a\x81\x1A"
                  "b",
                  "c"}},
        LineCase{"LeadByteBeforeNulIsKept", std::string("a\x81\0b\nc", 7), {"a\x81"}},
        LineCase{"LongLine", kLong + "\n" + kLong, {kLong, kLong}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(LineReader, EndOfTextIsFinalEvenWhenTheFileGrows) {
    test::TempDir dir;
    const auto path = dir / "log";
    test::writeFile(path, "a\n\x1A");
    LineReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_FALSE(reader.readLine(line));
    // The flag tells this end from merely running out of bytes, after which the reader would go on
    // once the file grows.
    EXPECT_TRUE(reader.endOfText());
    test::appendFile(path, "b\n");
    EXPECT_FALSE(reader.readLine(line));
}

TEST(LineReader, ReadsLinesAppendedAfterTheEnd) {
    test::TempDir dir;
    const auto path = dir / "log";
    test::writeFile(path, "a\n");
    LineReader reader(path);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_FALSE(reader.readLine(line));
    test::appendFile(path, "b\nc");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "b");
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "c");
    // "a\n", "b\n" and "c" make 5 bytes. The last line is handed out without an LF because the
    // file ends there.
    EXPECT_EQ(reader.position(), 5);
}

TEST(LineReader, SeekAndLength) {
    test::TempDir dir;
    const auto path = dir / "log";
    test::writeFile(path, "first\nsecond\n");
    LineReader reader(path);
    EXPECT_EQ(reader.fileLength(), 13);
    std::string line;
    // "first" and its LF take 6 bytes, so offset 6 is the start of "second".
    reader.seek(6);
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "second");
    reader.seek(-5);  // a negative offset means the start
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "first");
    reader.seek(100);  // beyond the end: nothing to read
    EXPECT_FALSE(reader.readLine(line));
}

TEST(LineReader, MissingFileReadsNothing) {
    test::TempDir dir;
    LineReader reader(dir / "missing");
    EXPECT_FALSE(reader.isOpen());
    EXPECT_EQ(reader.fileLength(), -1);
    std::string line;
    EXPECT_FALSE(reader.readLine(line));
}

// Whatever stands under the name, opening never waits, and only a regular file is read.
TEST(LineReader, OnlyRegularFilesAreOpenedAndOpeningNeverWaits) {
    for (const test::SpecialFile kind : test::allSpecialFiles()) {
        SCOPED_TRACE(test::specialFileName(kind));
        test::TempDir dir;
        const auto path = dir / "log";
        const auto pipes = test::makeSpecialFile(path, kind);
        // These three start at values that the checks below reject, so a body that never ran
        // cannot pass.
        bool open = true;
        bool gotLine = true;
        int error = 0;
        std::FILE* file = nullptr;
        EXPECT_TRUE(test::runWithoutHanging(
            [&] {
                LineReader reader(path);
                open = reader.isOpen();
                std::string line;
                gotLine = reader.readLine(line);
                // Successful calls need not reset errno, so an old value could otherwise pass for
                // the error of this open.
                errno = 0;
                file = openFileForReading(path);
                error = errno;
            },
            std::chrono::seconds(2), pipes));
        EXPECT_FALSE(open);
        EXPECT_FALSE(gotLine);
        EXPECT_EQ(file, nullptr);
        EXPECT_NE(error, 0);
        // EXPECT_EQ lets the test go on after a failure, so a file opened against expectation
        // still has to be closed.
        if (file != nullptr) {
            std::fclose(file);
        }
    }

#ifndef _WIN32  // symbolic links need privileges there
    // A symlink to a regular file is read like the file.
    test::TempDir dir;
    test::writeFile(dir / "real.log", "a\nb\n");
    std::filesystem::create_symlink(dir / "real.log", dir / "link.log");
    EXPECT_EQ(readAllLines(dir / "link.log", 1 << 18), (Lines{"a", "b"}));
#endif
}

// Lines of several MiB go through the path that measures a line before reading it on: the
// same lines as the rules give, whatever ends them and wherever two-byte characters fall.
TEST(LineReader, VeryLongLinesFollowTheLineRules) {
    const std::string longPlain(3 << 20, 'x');
    std::string longGbk;
    // Each round adds two bytes, 3 MiB in all. Every seventh pair holds an LF as its second byte,
    // so an LF comes every 14 bytes and none of them may end the line.
    for (int i = 0; i < (3 << 19); ++i) {
        longGbk += (i % 7 == 0) ? std::string("\xB1\n") : std::string("ab");  // LF as trail byte
    }
    const struct {
        const char* name;
        std::string bytes;
        Lines expected;
    } cases[] = {
        {"ends at LF", "a\n" + longPlain + "\r\nb\n", {"a", longPlain, "b"}},
        {"ends at the end of the file", "a\n" + longPlain, {"a", longPlain}},
        {"ends at 0x1A", longPlain + "\x1A" + "zz\n", {longPlain}},
        {"two-byte characters with LF trail bytes", longGbk + "\nc", {longGbk, "c"}},
        {"lead byte before 0x00",
         longPlain + "\x81" + std::string(1, '\0') + "q",
         {longPlain + "\x81"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        test::writeFile(dir / "long.log", c.bytes);
        for (std::size_t block : {std::size_t{1} << 16, std::size_t{1} << 18}) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing lines of several MiB, as
            // EXPECT_EQ would.
            EXPECT_TRUE(readAllLines(dir / "long.log", block) == c.expected) << "block " << block;
        }
        EXPECT_TRUE(splitInMemory(c.bytes) == c.expected);
    }
}

TEST(LineReader, OffsetsBeyondFourGibibytes) {
    test::TempDir dir;
    const auto path = dir / "sparse";
    // 5 GiB does not fit in 32 bits: an offset cut to that size would land at 1 GiB + 3, inside
    // the gap before the text.
    const std::int64_t offset = (std::int64_t{5} << 30) + 3;
    {
        // The inner scope closes the stream, so that the bytes are written out before the size is
        // looked at.
        std::ofstream out(path, std::ios::binary);
        out.seekp(offset);
        out << "far\nline\n";
    }
    std::error_code error;
    // "far\n" and "line\n" add 9 bytes. If the size cannot be read, file_size returns the largest
    // value, which also differs and skips the test.
    if (std::filesystem::file_size(path, error) != static_cast<std::uintmax_t>(offset + 9)) {
        GTEST_SKIP() << "this file system has no sparse files";
    }
    LineReader reader(path);
    EXPECT_EQ(reader.fileLength(), offset + 9);
    reader.seek(offset);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "far");
    // The position counts "far" and its LF, not how far the reader has read ahead.
    EXPECT_EQ(reader.position(), offset + 4);
}

}  // namespace
}  // namespace orvex
