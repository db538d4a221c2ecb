// Files on Windows: names outside the ANSI code page reach the system as UTF-16, a log stays
// readable while the web server holds it open for writing (and may rename it), and a file's
// identity survives a rename.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "text/encoding.h"
#include "text/file_identity.h"
#include "text/line_reader.h"

namespace orvex {
namespace {

using test::gbk;

// A handle as a web server holds its log: appending, letting others read and write.
class WriterHandle {
  public:
    WriterHandle(const std::filesystem::path& path, DWORD share)
        : handle_(CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~WriterHandle() {
        if (isOpen()) {
            CloseHandle(handle_);
        }
    }
    WriterHandle(const WriterHandle&) = delete;
    WriterHandle& operator=(const WriterHandle&) = delete;

    bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

    bool append(std::string_view bytes) {
        DWORD written = 0;
        return WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                         nullptr) &&
               written == bytes.size();
    }

  private:
    HANDLE handle_;
};

std::vector<std::string> readLines(LineReader& reader) {
    std::vector<std::string> lines;
    std::string line;
    while (reader.readLine(line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST(WindowsFiles, ChineseFolderAndFileNamesOpenFromGbkTexts) {
    test::TempDir dir;
    // The names as the program holds them: GBK texts, turned into paths at the boundary.
    const Text folderText = pathToText(dir.path()) + gbk("\\日志文件夹");
    const Text fileText = folderText + gbk("\\访问日志.log");
    const std::filesystem::path folder = textToPath(folderText);
    const std::filesystem::path file = textToPath(fileText);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    EXPECT_EQ(folder.filename().wstring(), L"\u65E5\u5FD7\u6587\u4EF6\u5939");
    test::writeFile(file, "1.2.3.4 a\r\n5.6.7.8 b\n");

    EXPECT_EQ(pathToText(file), fileText);
    EXPECT_EQ(pathFromUtf8(pathToUtf8(file)), file);
    LineReader reader(file);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_EQ(readLines(reader), (std::vector<std::string>{"1.2.3.4 a", "5.6.7.8 b"}));
    EXPECT_TRUE(identifyLogFile(file).known);
}

// Web servers open their logs with sharing of reading only, or of reading and writing.
TEST(WindowsFiles, LogHeldOpenForWritingIsReadAndFollowed) {
    test::TempDir dir;
    const auto file = dir / "access.log";
    for (const DWORD share : {DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        std::filesystem::remove(file);
        WriterHandle server(file, share);
        ASSERT_TRUE(server.isOpen());
        ASSERT_TRUE(server.append("first\n"));

        LineReader reader(file);
        ASSERT_TRUE(reader.isOpen()) << "share mode " << share;
        EXPECT_EQ(readLines(reader), std::vector<std::string>{"first"});
        // The server goes on writing while the reader is open; the reader sees it.
        ASSERT_TRUE(server.append("second\nthird"));
        EXPECT_EQ(readLines(reader), (std::vector<std::string>{"second", "third"}));
        EXPECT_EQ(reader.fileLength(), 18);
    }
}

// Log rotation renames or deletes the file while it is being read; the reader keeps its
// handle and the old bytes, and the identity follows the file, not the name.
TEST(WindowsFiles, LogMayBeRenamedWhileReadAndKeepsItsIdentity) {
    test::TempDir dir;
    const auto file = dir / "access.log";
    const auto rotated = dir / "access.log.1";
    test::writeFile(file, "one\ntwo\n");
    const LogFileIdentity before = identifyLogFile(file);
    ASSERT_TRUE(before.known);

    LineReader reader(file, 16);
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_TRUE(MoveFileExW(file.c_str(), rotated.c_str(), 0)) << GetLastError();
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_EQ(line, "two");

    EXPECT_TRUE(isSameLogFile(identifyLogFile(rotated), before));

    test::writeFile(file, "new\n");  // a new log under the old name is another file
    const LogFileIdentity fresh = identifyLogFile(file);
    EXPECT_TRUE(fresh.known);
    EXPECT_FALSE(isSameLogFile(fresh, before));
    EXPECT_FALSE(identifyLogFile(dir / "missing.log").known);
}

TEST(WindowsFiles, FoldersAreNotOpenedAsFiles) {
    test::TempDir dir;
    EXPECT_FALSE(LineReader(dir.path()).isOpen());
    EXPECT_EQ(openFileForReading(dir / "missing.log"), nullptr);
}

}  // namespace
}  // namespace orvex
