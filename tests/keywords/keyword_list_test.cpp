#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "keywords/keyword_list.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace orvex {
namespace {

using Mode = FileChangeWatch::Mode;
namespace fs = std::filesystem;

// Waits for a condition that another thread brings about; fails after a generous time.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Replaces a file whole, the way editors save: write a new file, rename it over the old one.
void replaceFile(const fs::path& path, std::string_view bytes) {
    const fs::path scratch = path.string() + ".new";
    test::writeFile(scratch, bytes);
    // On Windows a file cannot be renamed over while another thread opens or reads it: try
    // again, as an editor saving the file would.
    std::error_code error;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        fs::rename(scratch, path, error);
        if (!error) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "cannot replace " << path << ": " << error.message();
}

TEST(KeywordListsTest, FilterAndAutoCheckListsReadTheirOwnFiles) {
    test::TempDir folder;
    test::writeFile(
        folder / "kestra.ini",
        "1=examplebot\r\nbot = crawler\r\n=10.0.0.\r\nspider\r\na=b=c\r\nx=\r\ny=   \r\n");
    test::writeFile(folder / "auto.ini", test::gbk("1=北京\n"));
    KeywordLists lists(folder.path());

    EXPECT_TRUE(lists.matchesFilterList("Mozilla/5.0 (compatible; ExampleBot/2.1)"));
    EXPECT_TRUE(lists.matchesFilterList("10.0.0.17"));
    EXPECT_FALSE(lists.matchesFilterList("GET"));
    EXPECT_FALSE(lists.matchesFilterList("spider"));
    EXPECT_FALSE(lists.matchesFilterList(test::gbk("北京市")));

    EXPECT_TRUE(lists.matchesAutoCheckList(test::gbk("北京市 联通")));
    EXPECT_FALSE(lists.matchesAutoCheckList("Mozilla/5.0 (compatible; ExampleBot/2.1)"));
}

// A list saved as UTF-8 by a Linux editor reads as the same list saved as GBK.
TEST(KeywordListsTest, Utf8FileReadsAsItsGbkTwin) {
    const std::string utf8List = "1=美国\r\n2=\u3000北京 \n3=examplebot\n4=x😀y\n5=a=é\n国家\n";
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"gbk", test::gbk("1=美国\r\n2=\u3000北京 \n3=examplebot\n4=\n5=a=é\n国家\n")},
        {"utf-8", utf8List},
        {"utf-8 with byte-order mark", "\xEF\xBB\xBF" + utf8List},
        {"utf-8, text after 0x1A not read", utf8List + "\x1A" + "6=GET\n\xFF"},
    };
    const std::vector<Text> expected = {test::gbk("美国"), test::gbk("北京"), "examplebot",
                                        test::gbk("a=é")};
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(parseKeywordFile(file.bytes), expected);
        test::TempDir folder;
        test::writeFile(folder / "kestra.ini", file.bytes);
        test::writeFile(folder / "auto.ini", file.bytes);
        KeywordLists lists(folder.path());
        using Test = bool (KeywordLists::*)(std::string_view) const;
        for (const Test matches :
             {Test{&KeywordLists::matchesFilterList}, Test{&KeywordLists::matchesAutoCheckList}}) {
            EXPECT_TRUE((lists.*matches)(test::gbk("美国加利福尼亚州")));
            EXPECT_TRUE((lists.*matches)(test::gbk("北京市 联通")));
            EXPECT_TRUE((lists.*matches)("Mozilla/5.0 (compatible; ExampleBot/2.1)"));
            EXPECT_FALSE((lists.*matches)("xy x?y"));  // the keyword without a GBK form
            EXPECT_FALSE((lists.*matches)(test::gbk("国家电网")));
            EXPECT_FALSE((lists.*matches)("GET"));
        }
    }
}

TEST(KeywordListsTest, WhichFilesAreUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<Text> keywords;
    } cases[] = {
        {"ascii only", "1=bot\n", {"bot"}},
        {"gbk, not valid utf-8", test::gbk("1=美国\n"), {test::gbk("美国")}},
        {"invalid utf-8 later in the file", "1=\xC3\xA9\n2=\xC3\n", {"\xC3\xA9", "\xC3\n"}},
        {"overlong form", "1=\xC0\xAF\n", {"\xC0\xAF"}},
        {"surrogate", "1=\xED\xA0\x80x\n", {"\xED\xA0\x80x"}},
        {"cut-off sequence at the end", "1=\xE7\xBE", {"\xE7\xBE"}},
        {"byte-order mark, ascii",
         "\xEF\xBB\xBF"
         "a=b\n",
         {"b"}},
        {"byte-order mark alone on the first line", "\xEF\xBB\xBF\nkey=b\n", {"b"}},
        {"no gbk form for any keyword", "1=😀\n", {}},
        {"cr kept inside", "1=é\r\r\n", {test::gbk("é") + "\r"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseKeywordFile(c.bytes), c.keywords);
    }
}

TEST(KeywordListsTest, MissingEmptyOrUnreadableFilesMatchNothing) {
    test::TempDir folder;
    fs::create_directory(folder / "kestra.ini");  // exists, but cannot be read as a file
    test::writeFile(folder / "auto.ini", "no keyword\nx=\n");
    KeywordLists lists(folder.path());
    EXPECT_FALSE(lists.matchesFilterList("no keyword"));
    EXPECT_FALSE(lists.matchesAutoCheckList("no keyword x="));

    KeywordLists nowhere(folder / "missing-folder");
    EXPECT_FALSE(nowhere.matchesFilterList("anything"));
    EXPECT_FALSE(nowhere.matchesAutoCheckList("anything"));
}

// Both list files replaced by something that is not a regular file: every test is false, at
// once, and a regular file put back in place works again.
TEST(KeywordListsTest, OnlyRegularFilesAreReadAndNothingWaits) {
    for (const test::SpecialFile kind : test::allSpecialFiles()) {
        SCOPED_TRACE(test::specialFileName(kind));
        test::TempDir folder;
        auto pipes = test::makeSpecialFile(folder / "kestra.ini", kind);
        const auto more = test::makeSpecialFile(folder / "auto.ini", kind);
        pipes.insert(pipes.end(), more.begin(), more.end());
        bool filterMatched = true;
        bool autoMatched = true;
        EXPECT_TRUE(test::runWithoutHanging(
            [&] {
                KeywordLists lists(folder.path());
                filterMatched = lists.matchesFilterList("anything at all");
                autoMatched = lists.matchesAutoCheckList("anything at all");
            },
            std::chrono::seconds(2), pipes));
        EXPECT_FALSE(filterMatched);
        EXPECT_FALSE(autoMatched);
    }
}

// A list file over the cap counts as unreadable; one at the cap is read. Sparse files, so the
// test costs no disk space.
TEST(KeywordListsTest, FileLargerThanTheCapIsUnreadable) {
    struct Case {
        const char* name;
        std::uint64_t size;
        bool matches;
    };
    const Case cases[] = {
        {"at the cap", kMaxKeywordFileBytes, true},
        {"one byte over", kMaxKeywordFileBytes + 1, false},
        {"far over", kMaxKeywordFileBytes * 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const fs::path file = folder / "auto.ini";
        test::writeFile(file, "1=needle\n");
        fs::resize_file(file, c.size);
        KeywordList list(file, Mode::Stat);
        EXPECT_EQ(list.matches("a needle here"), c.matches);
    }
}

// Every kind of change to the file, noticed through notifications and through the
// comparison of file attributes alike.
class KeywordListChangeTest : public ::testing::TestWithParam<Mode> {
  protected:
    fs::path file() const { return folder_ / "kestra.ini"; }

    test::TempDir folder_;
};

TEST_P(KeywordListChangeTest, EveryChangeTakesEffect) {
    test::writeFile(file(), "1=alpha\n");
    KeywordList list(file(), GetParam());
#if defined(__linux__) || defined(_WIN32)
    EXPECT_EQ(list.notifying(), GetParam() == Mode::Notify);
#endif
    EXPECT_TRUE(list.matches("x-alpha"));

    // Edited in place (a different length, so that even a coarse clock shows the change).
    test::writeFile(file(), "1=beta\n2=gamma\n");
    EXPECT_TRUE(eventually([&] { return !list.matches("x-alpha") && list.matches("x-beta"); }));

    // Appended to.
    test::appendFile(file(), "3=delta\n");
    EXPECT_TRUE(eventually([&] { return list.matches("x-delta"); }));

    // Deleted, then restored.
    fs::remove(file());
    EXPECT_TRUE(eventually([&] { return !list.matches("x-beta"); }));
    test::writeFile(file(), "1=beta\n");
    EXPECT_TRUE(eventually([&] { return list.matches("x-beta"); }));

    // Renamed away, then back.
    fs::rename(file(), folder_ / "kestra.bak");
    EXPECT_TRUE(eventually([&] { return !list.matches("x-beta"); }));
    fs::rename(folder_ / "kestra.bak", file());
    EXPECT_TRUE(eventually([&] { return list.matches("x-beta"); }));

    // Replaced by another file.
    replaceFile(file(), "1=epsilon\n");
    EXPECT_TRUE(eventually([&] { return !list.matches("x-beta") && list.matches("x-epsilon"); }));
}

// Results kept while the change stamp stays the same are what a test gives: one stamp, one
// answer. A test counts only when the stamp is the same before and after it; a notification
// that arrives between the caller's stamp and the test's own reading moves the stamp, and the
// next question shows it.
TEST_P(KeywordListChangeTest, ChangeStampMovesBeforeAnswersChange) {
    // The stamp around the first test of `field` that answers `wanted` with the stamp unmoved.
    auto stampWhenAnswerIs = [&](const KeywordList& list, std::string_view field, bool wanted) {
        std::uint64_t stamp = 0;
        EXPECT_TRUE(eventually([&] {
            stamp = list.changeStamp();
            const bool answer = list.matches(field);
            return answer == wanted && list.changeStamp() == stamp;
        }));
        return stamp;
    };
    test::writeFile(file(), "1=alpha\n");
    KeywordList list(file(), GetParam());
    const std::uint64_t first = stampWhenAnswerIs(list, "x-alpha", true);

    test::writeFile(file(), "1=beta\n2=gamma\n");
    EXPECT_NE(stampWhenAnswerIs(list, "x-alpha", false), first);
    const std::uint64_t second = stampWhenAnswerIs(list, "x-beta", true);
    EXPECT_NE(second, first);

    fs::remove(file());
    EXPECT_NE(stampWhenAnswerIs(list, "x-beta", false), second);
}

TEST_P(KeywordListChangeTest, FileCreatedAfterTheFirstTestIsRead) {
    KeywordList list(file(), GetParam());
    EXPECT_FALSE(list.matches("x-alpha"));
    test::writeFile(file(), "1=alpha\n");
    EXPECT_TRUE(eventually([&] { return list.matches("x-alpha"); }));
}

// The folder itself renamed away and back: the notifications for it are lost, after which the
// file's attributes are compared.
TEST_P(KeywordListChangeTest, FolderRenamedAwayAndBack) {
    test::writeFile(file(), "1=alpha\n");
    KeywordList list(file(), GetParam());
    EXPECT_TRUE(list.matches("x-alpha"));
    const fs::path moved = folder_.path().string() + "-moved";
    fs::rename(folder_.path(), moved);
    EXPECT_TRUE(eventually([&] { return !list.matches("x-alpha"); }));
    fs::rename(moved, folder_.path());
    EXPECT_TRUE(eventually([&] { return list.matches("x-alpha"); }));
    test::writeFile(file(), "1=beta-beta\n");
    EXPECT_TRUE(eventually([&] { return list.matches("x-beta-beta"); }));
}

// Two threads test while a third keeps replacing the file: every test sees some whole version
// of the list (all hold "common"), and the last version wins.
TEST_P(KeywordListChangeTest, ConcurrentTestsWhileTheFileIsRewritten) {
    const std::string versions[] = {"1=common\n2=alpha\n", "1=common\n2=beta-longer\n"};
    test::writeFile(file(), versions[0]);
    KeywordList list(file(), GetParam());

    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::atomic<long> tests{0};
    auto tester = [&] {
        while (!done.load()) {
            if (!list.matches("the common field")) {
                ++wrongAnswers;
            }
            ++tests;
        }
    };
    std::thread first(tester);
    std::thread second(tester);
    for (int round = 0; round < 300; ++round) {
        replaceFile(file(), versions[round % 2]);
        if (round % 50 == 0) {
            std::this_thread::yield();
        }
    }
    replaceFile(file(), "1=common\n2=final\n");
    EXPECT_TRUE(eventually([&] { return list.matches("x-final"); }));
    // On a busy machine the testers may not have run yet: they test a few times first.
    EXPECT_TRUE(eventually([&] { return tests.load() >= 2; }));
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_GT(tests.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, KeywordListChangeTest, ::testing::Values(Mode::Notify, Mode::Stat),
                         [](const auto& info) {
                             return std::string(info.param == Mode::Notify ? "Notify" : "Stat");
                         });

TEST(KeywordListLifetimeTest, ListsComeAndGoWhileTheFileChanges) {
    test::TempDir folder;
    const fs::path file = folder / "auto.ini";
    for (int round = 0; round < 50; ++round) {
        test::writeFile(file, "1=round" + std::to_string(round) + "\n");
        KeywordList list(file);
        EXPECT_TRUE(list.matches("x-round" + std::to_string(round)));
    }
}

}  // namespace
}  // namespace orvex
