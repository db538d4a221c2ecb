// Output folder choice and atomic replacement of output files.
#include <gtest/gtest.h>

#include <filesystem>

#include "output/output_file.h"
#include "tests/support/temp_dir.h"
#include "text/encoding.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OutputFolder, DesktopWhenItExistsElseHome) {
    test::TempDir dir;
    const fs::path desktop = dir / "Desktop";
    const fs::path home = dir / "home";
    const fs::path missing = dir / "no-such-desktop";
    fs::create_directory(desktop);
    struct Case {
        fs::path desktop, home, expected;
    };
    const Case cases[] = {
        {desktop, home, desktop},
        {missing, home, home},
        {fs::path(), home, home},
        {missing, fs::path(), missing},
        {fs::path(), fs::path(), fs::path()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseOutputFolder(c.desktop, c.home), c.expected)
            << "desktop " << c.desktop << ", home " << c.home;
    }
    // A desktop path that exists but is a file is kept, so that the write fails and is
    // reported instead of going somewhere unexpected.
    test::writeFile(dir / "file", "x");
    EXPECT_EQ(chooseOutputFolder(dir / "file", home), dir / "file");
}

TEST(AtomicWrite, CreatesAndReplacesWithoutLeavingTemporaryFiles) {
    test::TempDir dir;
    const fs::path target = dir / "iptables.sh";
    ASSERT_FALSE(writeFileAtomically(target, "first\n"));
    EXPECT_EQ(test::readFile(target), "first\n");
#ifndef _WIN32  // Windows files have no permission bits to keep
    fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
#endif
    ASSERT_FALSE(writeFileAtomically(target, std::string("second\0with nul", 15)));
    EXPECT_EQ(test::readFile(target), std::string("second\0with nul", 15));
#ifndef _WIN32
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
#endif
    ASSERT_FALSE(writeFileAtomically(target, ""));
    EXPECT_EQ(test::readFile(target), "");
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"iptables.sh"});
}

TEST(AtomicWrite, FailureLeavesEverythingAsItWas) {
    test::TempDir dir;
    // The parent of the target is a regular file.
    test::writeFile(dir / "plain", "x");
    EXPECT_TRUE(writeFileAtomically(dir / "plain" / "out.html", "data"));
    // The target is a folder: it stays a folder and no temporary file is left beside it.
    fs::create_directory(dir / "out.html");
    test::writeFile(dir / "out.html" / "inside", "kept");
    EXPECT_TRUE(writeFileAtomically(dir / "out.html", "data"));
    EXPECT_TRUE(fs::is_directory(dir / "out.html"));
    EXPECT_EQ(test::readFile(dir / "out.html" / "inside"), "kept");
    EXPECT_EQ(folderEntries(dir.path()), (std::vector<std::string>{"out.html", "plain"}));
}

TEST(FileMessages, NameTheFileAndTheReason) {
    const fs::path file = "/nowhere/upiptables.sh";
    const Text text = writeFailureText(file, std::make_error_code(std::errc::not_a_directory));
    EXPECT_NE(text.find(pathToText(fs::absolute(file))), Text::npos);
    EXPECT_NE(text.find(std::make_error_code(std::errc::not_a_directory).message()), Text::npos);
    EXPECT_EQ(text.rfind(test::gbk("无法写入文件: "), 0), 0u);
    EXPECT_EQ(readFailureText(file, std::make_error_code(std::errc::no_such_file_or_directory))
                  .rfind(test::gbk("无法读取文件: "), 0),
              0u);
}

}  // namespace
}  // namespace orvex
