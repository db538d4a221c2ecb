// Output files on Windows: replaced in one step under names outside the ANSI code page, and a
// target that another program holds open without letting it go is reported, not half-written.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "output/output_file.h"
#include "tests/support/temp_dir.h"
#include "text/encoding.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::size_t entryCount(const fs::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

TEST(WindowsOutputFiles, ReplacedUnderChineseNames) {
    test::TempDir dir;
    const fs::path folder = textToPath(pathToText(dir.path()) + test::gbk("\\桌面"));
    ASSERT_TRUE(fs::create_directory(folder));
    const fs::path target = folder / pathFromUtf8("防火墙规则.sh");
    ASSERT_FALSE(writeFileAtomically(target, "first\n"));
    ASSERT_FALSE(writeFileAtomically(target, "second\n"));
    EXPECT_EQ(test::readFile(target), "second\n");
    EXPECT_EQ(entryCount(folder), 1u);
}

TEST(WindowsOutputFiles, TargetHeldOpenWithoutSharingIsReportedAndKept) {
    test::TempDir dir;
    const fs::path target = dir / "iptables.html";
    ASSERT_FALSE(writeFileAtomically(target, "old"));
    const HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const std::error_code error = writeFileAtomically(target, "new");
    CloseHandle(holder);
    EXPECT_TRUE(error);
    EXPECT_EQ(test::readFile(target), "old");
    EXPECT_EQ(entryCount(dir.path()), 1u);  // no temporary file left behind
}

}  // namespace
}  // namespace orvex
