// Texts appended one after another and numbered 0, 1, 2, ...: each is kept as the bytes it
// does not share with the text before it at its start and its end, and every
// kRestartEvery-th whole. A log's time stamps, appended as they change, share most of their
// bytes ("[14/Nov/2023:22:13:2" and " +0000] " of "[14/Nov/2023:22:13:21 +0000] "), so a
// stamp takes about a fifth of what it would whole. A text is made again when asked for,
// from the whole text before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/block_memory.h"
#include "text/chunked_array.h"
#include "text/same_bytes.h"

namespace orvex {

class PrefixSharingTexts {
  public:
    static constexpr std::uint32_t kRestartEvery = 16;
    // Texts held at most, as the text interner's; append gives kFull past them.
    static constexpr std::size_t kMaxTexts = std::size_t{1} << 31;
    static constexpr std::uint32_t kFull = UINT32_MAX;
    // A longer text shares nothing with the text after it.
    static constexpr std::size_t kMaxSharingSize = std::size_t{64} * 1024;

    // `limit`: texts held at most (for tests, a smaller one than kMaxTexts).
    explicit PrefixSharingTexts(std::size_t limit = kMaxTexts)
        : limit_(limit < kMaxTexts ? limit : kMaxTexts) {}

    // Appends `text`; gives its number, or kFull when `limit` texts are held already.
    std::uint32_t append(std::string_view text);
    // The text numbered `id`, made again; empty for a number not given out.
    std::string text(std::uint32_t id) const;
    std::size_t size() const { return size_; }
    // Whether `text` is the text appended last (false after a text longer than
    // kMaxSharingSize, which is not kept a second time for this).
    bool isLast(std::string_view text) const { return lastKept_ && sameText(text, last_); }

    void clear();
    std::size_t bytes() const;

  private:
    // Room for an entry's head at most: a marker and three 32-bit sizes.
    static constexpr std::size_t kMaxHead = 13;
    // Room kept at the end of every block for the pointer to the next one.
    static constexpr std::size_t kLinkRoom = 1 + sizeof(char*);
    static constexpr std::size_t kFirstBlockSize = std::size_t{64} * 1024;
    static constexpr std::size_t kMaxBlockSize = std::size_t{4} << 20;

    // Room for `need` bytes of entries, moving to a new block when the current one is short.
    char* room(std::size_t need);

    std::vector<BlockArray<char>> blocks_;
    char* pos_ = nullptr;                     // where the next entry goes
    std::size_t left_ = 0;                    // bytes left before the current block's link room
    std::size_t blockBytes_ = 0;              // all blocks' bytes
    ChunkedArray<const char*, 10> restarts_;  // where each kRestartEvery-th entry is
    std::string last_;                        // the text appended last, when it is kept
    bool lastKept_ = false;
    std::size_t size_ = 0;
    std::size_t limit_;
};

}  // namespace orvex
