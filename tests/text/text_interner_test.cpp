// The interner shared by the visitor table and the line cutter: ids in order of first
// appearance, texts byte for byte through the table's growth, and the limit.
#include "text/text_interner.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace orvex {
namespace {

TEST(TextInterner, IdsFollowFirstAppearanceAndTextsComeBackByteForByte) {
    TextInterner interner;
    std::map<std::string, std::uint32_t> expected;
    std::vector<std::string> byId;
    std::mt19937 random(7);
    // Short texts, texts that differ only in case or a trailing byte, an empty text, texts
    // with 0x00 and GBK bytes, and texts longer than an arena block's share: enough of them
    // for the slot table to grow several times.
    for (int i = 0; i < 40000; ++i) {
        std::string text;
        switch (random() % 6) {
            case 0:
                text = std::to_string(random() % 20000);
                break;
            case 1:
                text = "A" + std::to_string(random() % 500);
                break;
            case 2:
                text = "a" + std::to_string(random() % 500);
                break;
            case 3:
                text = std::string("\xB1\xB1\0x", 4) + std::to_string(random() % 50);
                break;
            case 4:
                text = std::string(40000 + random() % 3, 'u');
                break;
            default:
                text = "";
                break;
        }
        const auto [at, isNew] =
            expected.try_emplace(text, static_cast<std::uint32_t>(byId.size()));
        if (isNew) {
            byId.push_back(text);
        }
        ASSERT_EQ(interner.intern(text), at->second) << i;
    }
    ASSERT_EQ(interner.size(), byId.size());
    for (std::uint32_t id = 0; id < byId.size(); ++id) {
        ASSERT_EQ(interner.text(id), byId[id]) << id;
        ASSERT_EQ(interner.find(byId[id]), id) << id;
    }
    EXPECT_EQ(interner.find("not there"), kNoTextId);
    EXPECT_EQ(interner.find("a"), kNoTextId);

    interner.clear();
    EXPECT_EQ(interner.size(), 0u);
    EXPECT_EQ(interner.find(byId[0]), kNoTextId);
    EXPECT_EQ(interner.intern("again"), 0u);
}

TEST(TextInterner, PastTheLimitNewTextsGetNoIdAndKnownOnesKeepTheirs) {
    for (const std::size_t limit :
         {std::size_t{0}, std::size_t{1}, std::size_t{128}, std::size_t{129}, std::size_t{1000}}) {
        TextInterner interner(limit);
        for (std::size_t i = 0; i < limit + 50; ++i) {
            const std::uint32_t id = interner.intern("t" + std::to_string(i));
            ASSERT_EQ(id, i < limit ? i : kNoTextId) << limit << " " << i;
        }
        for (std::size_t i = 0; i < limit; ++i) {
            ASSERT_EQ(interner.intern("t" + std::to_string(i)), i) << limit;
        }
        EXPECT_EQ(interner.size(), limit);
    }
}

// Texts of up to 15 bytes held in their slots alone (the line cutter's addresses), among
// longer ones stored as usual: each is numbered once, through the table's growth, and only
// the longer ones take room beside the slots.
TEST(TextInterner, TextsHeldInTheirSlotsAreNumberedOnce) {
    BasicTextInterner<15> interner;
    std::map<std::string, std::uint32_t> expected;
    std::mt19937 random(3);
    const auto textOf = [&](int i) {
        switch (i % 4) {
            case 0:
                return std::to_string(random() % 50000);
            case 1:
                return "1.2.3." + std::to_string(random() % 1000) + "." +
                       std::to_string(random() % 100000);  // 14 to 17 bytes
            case 2:
                return std::string(15, static_cast<char>('a' + random() % 26));
            default:
                return std::string("\0\xB1", 2) + std::string(random() % 20, 'x');
        }
    };
    for (int i = 0; i < 200000; ++i) {
        const std::string text = textOf(i);
        const auto [at, isNew] =
            expected.try_emplace(text, static_cast<std::uint32_t>(expected.size()));
        ASSERT_EQ(interner.intern(text), at->second) << i;
    }
    EXPECT_EQ(interner.size(), expected.size());
    for (const auto& [text, id] : expected) {
        ASSERT_EQ(interner.find(text), id) << text;
    }
    EXPECT_EQ(interner.find("1.2.3.4"), kNoTextId);

    BasicTextInterner<15> shortOnly;
    for (int i = 0; i < 100000; ++i) {
        shortOnly.intern(std::to_string(i));
    }
    // 2^18 slots of 32 bytes for 100,000 texts, and nothing else.
    EXPECT_EQ(shortOnly.bytes(), (std::size_t{1} << 18) * 32);
}

// Appended texts (a list's keys, which rows seldom share) are numbered in turn with the
// interned ones and come back, but take no slot: the slot table stays the size of the
// interned texts however many were appended, and find() knows only the interned ones.
TEST(TextInterner, AppendedTextsAreNumberedInTurnAndTakeNoSlot) {
    TextInterner interner;
    std::vector<std::string> byId;
    for (int i = 0; i < 100000; ++i) {
        const std::string text = std::to_string(i);
        const bool appended = i % 1000 != 0;
        const std::uint32_t id = appended ? interner.append(text) : interner.intern(text);
        ASSERT_EQ(id, byId.size());
        byId.push_back(text);
        if (!appended) {
            ASSERT_EQ(interner.intern(text), id);  // found again
        }
    }
    for (std::uint32_t id = 0; id < byId.size(); ++id) {
        ASSERT_EQ(interner.text(id), byId[id]);
        ASSERT_EQ(interner.find(byId[id]), id % 1000 == 0 ? id : kNoTextId) << id;
    }
    // The texts, their places and a few slots: far below a slot for each text.
    TextInterner interned;
    for (const std::string& text : byId) {
        interned.intern(text);
    }
    EXPECT_LT(interner.bytes() + 100000 * 8, interned.bytes());
}

// Texts appended first and given their slots later are found under the ids they were
// appended with, also across the slot table's growth, and are not numbered again.
TEST(TextInterner, AppendedTextsIndexedLaterAreFoundUnderTheirIds) {
    TextInterner interner;
    for (int i = 0; i < 5000; ++i) {
        ASSERT_EQ(interner.append("a" + std::to_string(i)), static_cast<std::uint32_t>(i));
    }
    ASSERT_EQ(interner.intern("interned"), 5000u);
    for (std::uint32_t id = 0; id < 5000; ++id) {
        interner.indexAppended(id);
    }
    for (int i = 0; i < 5000; ++i) {
        const std::string text = "a" + std::to_string(i);
        ASSERT_EQ(interner.find(text), static_cast<std::uint32_t>(i)) << text;
        ASSERT_EQ(interner.intern(text), static_cast<std::uint32_t>(i)) << text;
    }
    EXPECT_EQ(interner.intern("interned"), 5000u);
    EXPECT_EQ(interner.intern("new"), 5001u);
    EXPECT_EQ(interner.size(), 5002u);
}

}  // namespace
}  // namespace orvex
