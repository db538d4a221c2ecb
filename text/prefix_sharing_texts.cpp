#include "text/prefix_sharing_texts.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace orvex {

namespace {

// An entry is a head, then the bytes the text adds between the start and the end it shares
// with the text before (`shared` bytes at the start, `suffix` at the end):
//  - [shared][added][suffix], one byte each, when all are below kShortLimit (so that the
//    first byte is never a marker);
//  - [kLongSizes][shared: 32 bits][added: 32 bits][suffix: 32 bits] otherwise;
//  - [kNextBlock][pointer]: no entry; the next one is at the start of that block.
constexpr unsigned char kLongSizes = 0xFF;
constexpr unsigned char kNextBlock = 0xFE;
constexpr std::size_t kShortLimit = 0xFE;  // sizes below this fit in a byte

// Eight bytes at a time: a time stamp shares some twenty bytes with the one before.
std::uint64_t word(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

std::size_t sharedPrefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t differ = word(a.data() + i) ^ word(b.data() + i);
            if (differ != 0) {
                return i + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
            }
        }
    }
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    return i;
}

// The bytes `a` and `b` share at their ends, at most `most`.
std::size_t sharedSuffix(std::string_view a, std::string_view b, std::size_t most) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= most; i += 8) {
            const std::uint64_t differ =
                word(a.data() + a.size() - i - 8) ^ word(b.data() + b.size() - i - 8);
            if (differ != 0) {
                return i + static_cast<std::size_t>(std::countl_zero(differ)) / 8;
            }
        }
    }
    while (i < most && a[a.size() - 1 - i] == b[b.size() - 1 - i]) {
        ++i;
    }
    return i;
}

void putSize(char* at, std::size_t size) {
    const auto size32 = static_cast<std::uint32_t>(size);
    std::memcpy(at, &size32, 4);
}

std::size_t sizeAt(const char* at) {
    std::uint32_t size32;
    std::memcpy(&size32, at, 4);
    return size32;
}

}  // namespace

char* PrefixSharingTexts::room(std::size_t need) {
    if (left_ >= need) {
        return pos_;
    }
    const std::size_t size =
        std::max(need + kLinkRoom, std::min(kMaxBlockSize, std::max(kFirstBlockSize, blockBytes_)));
    BlockArray<char> block(size);
    char* start = block.get();
    if (pos_ != nullptr) {
        // The block before ends with the way here (its link room is always left free).
        pos_[0] = static_cast<char>(kNextBlock);
        std::memcpy(pos_ + 1, &start, sizeof start);
    }
    blocks_.push_back(std::move(block));
    blockBytes_ += size;
    pos_ = start;
    left_ = size - kLinkRoom;
    return pos_;
}

std::uint32_t PrefixSharingTexts::append(std::string_view text) {
    if (size_ >= limit_) {
        return kFull;
    }
    const bool restart = size_ % kRestartEvery == 0;
    const std::size_t shared = restart ? 0 : sharedPrefix(last_, text);
    // The end shared too, from what is left of both after the start.
    const std::size_t suffix =
        restart ? 0 : sharedSuffix(last_, text, std::min(last_.size(), text.size()) - shared);
    const std::size_t added = text.size() - shared - suffix;
    const bool shortSizes = shared < kShortLimit && added < kShortLimit && suffix < kShortLimit;
    const std::size_t head = shortSizes ? 3 : kMaxHead;
    char* at = room(head + added);
    if (restart) {
        restarts_.push_back(at);
    }
    if (shortSizes) {
        at[0] = static_cast<char>(shared);
        at[1] = static_cast<char>(added);
        at[2] = static_cast<char>(suffix);
    } else {
        at[0] = static_cast<char>(kLongSizes);
        putSize(at + 1, shared);
        putSize(at + 5, added);
        putSize(at + 9, suffix);
    }
    if (added != 0) {
        std::memcpy(at + head, text.data() + shared, added);
    }
    pos_ += head + added;
    left_ -= head + added;
    lastKept_ = text.size() <= kMaxSharingSize;
    if (lastKept_) {
        last_.assign(text);
    } else {
        std::string().swap(last_);
    }
    return static_cast<std::uint32_t>(size_++);
}

std::string PrefixSharingTexts::text(std::uint32_t id) const {
    std::string made;
    if (id >= size_) {
        return made;
    }
    std::string before;
    const char* at = restarts_[id / kRestartEvery];
    for (std::uint32_t k = 0; k <= id % kRestartEvery; ++k) {
        auto marker = static_cast<unsigned char>(at[0]);
        if (marker == kNextBlock) {
            std::memcpy(&at, at + 1, sizeof at);
            marker = static_cast<unsigned char>(at[0]);
        }
        std::size_t shared;
        std::size_t added;
        std::size_t suffix;
        if (marker == kLongSizes) {
            shared = sizeAt(at + 1);
            added = sizeAt(at + 5);
            suffix = sizeAt(at + 9);
            at += kMaxHead;
        } else {
            shared = marker;
            added = static_cast<unsigned char>(at[1]);
            suffix = static_cast<unsigned char>(at[2]);
            at += 3;
        }
        made.swap(before);
        made.assign(before, 0, shared);
        made.append(at, added);
        made.append(before, before.size() - suffix, suffix);
        at += added;
    }
    return made;
}

void PrefixSharingTexts::clear() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    pos_ = nullptr;
    left_ = 0;
    blockBytes_ = 0;
    restarts_.clear();
    std::string().swap(last_);
    lastKept_ = false;
    size_ = 0;
}

std::size_t PrefixSharingTexts::bytes() const {
    return blockBytes_ + restarts_.bytes() + blocks_.capacity() * sizeof(BlockArray<char>) +
           last_.capacity();
}

}  // namespace orvex
