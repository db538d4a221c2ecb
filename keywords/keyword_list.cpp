#include "keywords/keyword_list.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "text/line_reader.h"

namespace orvex {

namespace {

// The keywords of one reading of the file, with the change stamp taken just before it.
struct LoadedList {
    std::uint64_t stamp = 0;
    KeywordMatcher matcher;
};

// The whole file, or nothing when it cannot be opened or read.
std::string readWholeFile(const std::filesystem::path& file) {
    std::string bytes;
    std::FILE* stream = openFileForReading(file);
    if (stream == nullptr) {
        return bytes;
    }
    char block[64 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, stream)) > 0) {
        bytes.append(block, got);
    }
    if (std::ferror(stream) != 0) {
        bytes.clear();
    }
    std::fclose(stream);
    return bytes;
}

}  // namespace

struct KeywordList::Impl {
    Impl(std::filesystem::path file, FileChangeWatch::Mode mode) : watch(std::move(file), mode) {}

    std::shared_ptr<const LoadedList> reload() {
        std::lock_guard lock(reloadMutex);
        const std::uint64_t stamp = watch.changeStamp();
        std::shared_ptr<const LoadedList> loaded = current.load(std::memory_order_acquire);
        if (loaded && loaded->stamp == stamp) {
            return loaded;  // another thread has just read it
        }
        auto fresh = std::make_shared<LoadedList>();
        fresh->stamp = stamp;
        fresh->matcher = KeywordMatcher(parseKeywordLines(readWholeFile(watch.file())));
        loaded = std::move(fresh);
        current.store(loaded, std::memory_order_release);
        return loaded;
    }

    FileChangeWatch watch;
    std::mutex reloadMutex;  // one reading at a time
    std::atomic<std::shared_ptr<const LoadedList>> current;
};

KeywordList::KeywordList(std::filesystem::path file, FileChangeWatch::Mode mode)
    : impl_(std::make_unique<Impl>(std::move(file), mode)) {}

KeywordList::~KeywordList() = default;

bool KeywordList::notifying() const {
    return impl_->watch.notifying();
}

bool KeywordList::matches(std::string_view field) const {
    field = cutAtNul(field);
    if (field.size() <= 2) {
        return false;  // short fields are never tested, and the file is not looked at
    }
    const std::uint64_t stamp = impl_->watch.changeStamp();
    std::shared_ptr<const LoadedList> loaded = impl_->current.load(std::memory_order_acquire);
    if (!loaded || loaded->stamp != stamp) {
        loaded = impl_->reload();
    }
    return loaded->matcher.findsKeywordIn(field);
}

KeywordLists::KeywordLists(const std::filesystem::path& programDir)
    : filter_(programDir / "kestra.ini"), autoCheck_(programDir / "auto.ini") {}

}  // namespace orvex
