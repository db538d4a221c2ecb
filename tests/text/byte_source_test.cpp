// Compressed logs read through the line reader give the lines of their plain twins.
#include "text/byte_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gzip.h"
#include "tests/support/temp_dir.h"
#include "text/line_reader.h"

namespace orvex {
namespace {

using Lines = std::vector<std::string>;

using Decompression = ByteSource::Decompression;

Lines readAllWith(Decompression decompression, const std::filesystem::path& path,
                  std::int64_t start, std::size_t blockSize, std::int64_t* end) {
    LineReader reader(path, blockSize, decompression);
    reader.seek(start);
    Lines lines;
    std::string line;
    while (reader.readLine(line)) {
        lines.push_back(line);
    }
    if (end != nullptr) {
        *end = reader.position();
    }
    return lines;
}

// A log of `count` lines with CR LF and LF ends, GBK text and a long line now and then.
std::string sampleLog(int count) {
    std::string log;
    for (int i = 0; i < count; ++i) {
        log += std::to_string(i % 250) + ".0.113." + std::to_string(i % 7) +
               " - - [12/Mar/2014:10:15:32 +0800] \"GET /p" + std::to_string(i) + " HTTP/1.1\" " +
               test::gbk("\"浏览器\"");
        if (i % 97 == 0) {
            log += std::string(70000, 'x');
        }
        log += i % 3 == 0 ? "\r\n" : "\n";
    }
    return log;
}

// Every case both ways: decompressed on a thread of its own ahead of the reads, and in the
// reads themselves.
class CompressedLog : public ::testing::TestWithParam<Decompression> {
  protected:
    Lines readAll(const std::filesystem::path& path, std::int64_t start = 0,
                  std::size_t blockSize = 1 << 18, std::int64_t* end = nullptr) const {
        return readAllWith(GetParam(), path, start, blockSize, end);
    }

    void SetUp() override {
        plain_ = sampleLog(3000);
        test::writeFile(dir_ / "access.log", plain_);
        expected_ = readAll(dir_ / "access.log");
        ASSERT_EQ(expected_.size(), 3000u);
    }

    std::filesystem::path write(std::string_view name, std::string_view bytes) {
        test::writeFile(dir_ / name, bytes);
        return dir_ / name;
    }

    test::TempDir dir_;
    std::string plain_;
    Lines expected_;
};

TEST_P(CompressedLog, SameLinesAsThePlainTwin) {
    for (const int level : {1, 6, 9}) {
        SCOPED_TRACE(level);
        const auto path = write("access.log.2.gz", test::gzipMember(plain_, level));
        for (const std::size_t block : {std::size_t{16}, std::size_t{4096}, std::size_t{1} << 18}) {
            std::int64_t end = 0;
            EXPECT_EQ(readAll(path, 0, block, &end), expected_);
            EXPECT_EQ(end, static_cast<std::int64_t>(plain_.size()));  // decompressed bytes
        }
        LineReader reader(path, 1 << 18, GetParam());
        std::string line;
        reader.readLine(line);
        EXPECT_TRUE(reader.compressed());
    }
}

TEST_P(CompressedLog, MultiMemberFileReadsAsOne) {
    // Members split inside a line and inside a two-byte character, and an empty member.
    const std::size_t cut1 = plain_.find('\xE4', 1000) + 1;
    const std::size_t cut2 = plain_.size() / 2 + 5;
    const auto path =
        write("access.log.gz", test::gzipMember(plain_.substr(0, cut1)) + test::gzipMember("") +
                                   test::gzipMember(plain_.substr(cut1, cut2 - cut1)) +
                                   test::gzipMember(plain_.substr(cut2), 9));
    EXPECT_EQ(readAll(path), expected_);
}

// A name, a comment, extra bytes and a header checksum are skipped, in any member.
TEST_P(CompressedLog, HeaderFieldsAreSkipped) {
    const std::size_t half = plain_.size() / 2;
    const std::string gz = test::gzipMemberWithHeaderFields(plain_.substr(0, half)) +
                           test::gzipMemberWithHeaderFields(plain_.substr(half));
    EXPECT_EQ(readAll(write("named.gz", gz)), expected_);
}

TEST_P(CompressedLog, DecidedByContentNotName) {
    EXPECT_EQ(readAll(write("access.log", test::gzipMember(plain_))), expected_);
    const auto plainNamedGz = write("plain.gz", plain_);
    EXPECT_EQ(readAll(plainNamedGz), expected_);
    LineReader reader(plainNamedGz, 1 << 18, GetParam());
    std::string line;
    reader.readLine(line);
    EXPECT_FALSE(reader.compressed());
    // Only the two magic bytes together mark a compressed file.
    EXPECT_EQ(readAll(write("one", "\x1F")), Lines{"\x1F"});
    EXPECT_EQ(readAll(write("two", "\x1F\x8C\x41\n")), Lines{"\x1F\x8C\x41"});
}

// A truncated or corrupt file gives the complete lines before the damage, and then ends.
TEST_P(CompressedLog, DamagedFilesGiveTheCompleteLinesBeforeTheDamage) {
    const std::string gz = test::gzipMember(plain_);
    const auto isPrefix = [&](const Lines& got) {
        if (got.size() > expected_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (got[i] != expected_[i]) {
                return false;
            }
        }
        return true;
    };
    std::size_t previous = 0;
    for (const std::size_t keep : {std::size_t{0}, std::size_t{2}, std::size_t{10}, gz.size() / 3,
                                   gz.size() / 2, gz.size() - 9, gz.size() - 1}) {
        SCOPED_TRACE(keep);
        const Lines got = readAll(write("cut.gz", gz.substr(0, keep)));
        EXPECT_TRUE(isPrefix(got));
        EXPECT_GE(got.size(), previous);
        previous = got.size();
    }
    EXPECT_GT(previous, 2900u);  // most of the file decompresses

    // Corrupt bytes in the middle: the lines before them, then whatever decodes until zlib
    // notices, then nothing more.
    std::string corrupt = gz;
    for (std::size_t i = gz.size() / 2; i < gz.size() / 2 + 64; ++i) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    }
    const Lines got = readAll(write("corrupt.gz", corrupt));
    ASSERT_GT(got.size(), 1000u);
    EXPECT_TRUE(isPrefix(Lines(got.begin(), got.begin() + 1000)));
    EXPECT_LT(got.size(), expected_.size());

    // A wrong checksum at the end: every line is complete and read.
    std::string badCrc = gz;
    badCrc[gz.size() - 6] = static_cast<char>(badCrc[gz.size() - 6] ^ 1);
    EXPECT_EQ(readAll(write("crc.gz", badCrc)), expected_);
}

TEST_P(CompressedLog, TrailingBytesAfterTheLastMemberAreIgnored) {
    const std::string gz = test::gzipMember(plain_);
    EXPECT_EQ(readAll(write("zeros.gz", gz + std::string(512, '\0'))), expected_);
    EXPECT_EQ(readAll(write("text.gz", gz + "garbage\n")), expected_);
    EXPECT_EQ(readAll(write("one.gz", gz + "\x1F")), expected_);
}

TEST_P(CompressedLog, SeekCountsDecompressedBytes) {
    const auto path = write("access.log.gz", test::gzipMember(plain_));
    // Start after the first 1000 lines, as a resumed import does.
    std::size_t offset = 0;
    for (int i = 0; i < 1000; ++i) {
        offset = plain_.find('\n', offset) + 1;
    }
    const Lines rest(expected_.begin() + 1000, expected_.end());
    EXPECT_EQ(readAll(path, static_cast<std::int64_t>(offset)), rest);
    // Forward, then back again.
    LineReader reader(path, 1 << 18, GetParam());
    std::string line;
    reader.seek(static_cast<std::int64_t>(plain_.size()));
    EXPECT_FALSE(reader.readLine(line));
    reader.seek(static_cast<std::int64_t>(offset));
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, rest.front());
    reader.seek(-5);
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, expected_.front());
    // Beyond the end: nothing.
    EXPECT_TRUE(readAll(path, static_cast<std::int64_t>(plain_.size()) + 100).empty());
}

TEST_P(CompressedLog, FileThatGrowsIsReadOn) {
    const std::string gz = test::gzipMember(plain_.substr(0, plain_.size() / 2)) +
                           test::gzipMember(plain_.substr(plain_.size() / 2));
    const auto path = dir_ / "growing.gz";
    test::writeFile(path, gz.substr(0, gz.size() / 3));
    LineReader reader(path, 1 << 18, GetParam());
    Lines got;
    std::string line;
    while (reader.readLine(line)) {
        got.push_back(line);
    }
    EXPECT_LT(got.size(), expected_.size());
    test::appendFile(path, gz.substr(gz.size() / 3));
    while (reader.readLine(line)) {
        got.push_back(line);
    }
    EXPECT_EQ(got, expected_);
}

INSTANTIATE_TEST_SUITE_P(BothWays, CompressedLog,
                         ::testing::Values(Decompression::kAhead, Decompression::kInReads),
                         [](const ::testing::TestParamInfo<Decompression>& info) {
                             return info.param == Decompression::kAhead ? std::string("Ahead")
                                                                        : std::string("InReads");
                         });

}  // namespace
}  // namespace orvex
