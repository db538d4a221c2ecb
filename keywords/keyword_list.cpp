#include "keywords/keyword_list.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "text/encoding.h"
#include "text/line_reader.h"

namespace orvex {

namespace {

// The keywords of one reading of the file, with the change stamp taken just before it.
struct LoadedList {
    std::uint64_t stamp = 0;
    KeywordMatcher matcher;
};

// The whole file, or nothing when it cannot be opened or read, is not a regular file, or is
// larger than kMaxKeywordFileBytes (then it is not read at all; one that grows past the cap
// while it is read counts as unreadable too).
std::string readWholeFile(const std::filesystem::path& file) {
    std::string bytes;
    std::FILE* stream = openFileForReading(file);
    if (stream == nullptr) {
        return bytes;
    }
    const std::int64_t length = openFileLength(stream);
    if (length < 0 || static_cast<std::uint64_t>(length) > kMaxKeywordFileBytes) {
        std::fclose(stream);
        return bytes;
    }
    bytes.reserve(static_cast<std::size_t>(length));
    char block[64 * 1024];
    std::size_t got = 0;
    bool tooLarge = false;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        if (got > kMaxKeywordFileBytes - bytes.size()) {
            tooLarge = true;
            break;
        }
        bytes.append(block, got);
    }
    if (tooLarge || std::ferror(stream) != 0) {
        bytes = std::string();
    }
    std::fclose(stream);
    return bytes;
}

// The bytes up to the first 0x00 or 0x1A, when they are valid UTF-8 and not plain ASCII.
bool isUtf8Text(std::string_view bytes) {
    bool high = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        high = true;
        std::size_t length = 0;
        unsigned min = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            min = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size()) {
            return false;
        }
        unsigned code = b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (c & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return high;
}

std::vector<Text> parseUtf8KeywordLines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<Text> keywords;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        // Converted first, trimmed after: the full-width space becomes the GBK blank A1 A1.
        if (const std::optional<Text> keyword = utf8ToGbkStrict(line.substr(equals + 1))) {
            const std::string_view trimmed = trimBlanks(*keyword);
            if (!trimmed.empty()) {
                keywords.emplace_back(trimmed);
            }
        }
    }
    return keywords;
}

// The last lists a thread used, so that a test of an unchanged list touches nothing shared but
// the change stamp: no lock, no reference count. Entries may outlive their KeywordList; they
// are told apart by an identity that is never reused, and they only keep memory alive.
struct CachedList {
    std::uint64_t owner = 0;
    std::shared_ptr<const LoadedList> loaded;
};
thread_local std::array<CachedList, 4> tCachedLists;
thread_local std::size_t tNextCacheEntry = 0;

std::atomic<std::uint64_t> gListIdentities{0};

}  // namespace

struct KeywordList::Impl {
    Impl(std::filesystem::path file, FileChangeWatch::Mode mode)
        : identity(gListIdentities.fetch_add(1) + 1), watch(std::move(file), mode) {}

    // The list as read after the change that `stamp` stands for (or after a later one).
    const LoadedList& current(std::uint64_t stamp) {
        for (const CachedList& entry : tCachedLists) {
            if (entry.owner == identity && entry.loaded->stamp == stamp) {
                return *entry.loaded;
            }
        }
        std::shared_ptr<const LoadedList> loaded = latestOrReload();
        CachedList* slot = nullptr;
        for (CachedList& entry : tCachedLists) {
            if (entry.owner == identity) {
                slot = &entry;
            }
        }
        if (slot == nullptr) {
            slot = &tCachedLists[tNextCacheEntry++ % tCachedLists.size()];
        }
        slot->owner = identity;
        slot->loaded = std::move(loaded);
        return *slot->loaded;
    }

    std::shared_ptr<const LoadedList> latestOrReload() {
        std::lock_guard lock(mutex);
        const std::uint64_t stamp = watch.changeStamp();  // before reading: see FileChangeWatch
        if (latest && latest->stamp == stamp) {
            return latest;  // another thread has read it already
        }
        auto fresh = std::make_shared<LoadedList>();
        fresh->stamp = stamp;
        fresh->matcher = KeywordMatcher(parseKeywordFile(readWholeFile(watch.file())));
        latest = std::move(fresh);
        return latest;
    }

    const std::uint64_t identity;
    FileChangeWatch watch;
    std::mutex mutex;  // guards latest; one reading at a time
    std::shared_ptr<const LoadedList> latest;
};

std::vector<Text> parseKeywordFile(std::string_view fileBytes) {
    const std::string_view text =
        fileBytes.substr(0, fileBytes.find_first_of(std::string_view("\0\x1A", 2)));
    if (isUtf8Text(text)) {
        return parseUtf8KeywordLines(text);
    }
    return parseKeywordLines(fileBytes);
}

KeywordList::KeywordList(std::filesystem::path file, FileChangeWatch::Mode mode)
    : impl_(std::make_unique<Impl>(std::move(file), mode)) {}

KeywordList::~KeywordList() = default;

bool KeywordList::notifying() const {
    return impl_->watch.notifying();
}

std::uint64_t KeywordList::changeStamp() const {
    return impl_->watch.changeStamp();
}

bool KeywordList::matches(std::string_view field) const {
    field = cutAtNul(field);
    if (field.size() <= 2) {
        return false;  // short fields are never tested, and the file is not looked at
    }
    return impl_->current(impl_->watch.changeStamp()).matcher.findsKeywordIn(field);
}

KeywordLists::KeywordLists(const std::filesystem::path& programDir)
    : filter_(programDir / "kestra.ini"), autoCheck_(programDir / "auto.ini") {}

}  // namespace orvex
