// A growing table of rows of kFields unsigned 32-bit numbers (ids and links), each field kept
// in as few whole bytes as the largest number stored in it needs, from one to four. A big
// import's records are mostly small ids (a few methods, a few hundred user agents), so a
// record takes about half of four bytes a field: half the memory to fill, and on the virtual
// machines this runs on, memory the process fills for the first time is what a big table
// costs most.
//
// Rows are kept in chunks of 2^kChunkShift rows, each with the widths of its own fields. A
// new chunk starts with the widths of the one before; a number too wide for its field widens
// the chunk's rows where they are (a copy of the chunk, which happens a few times in a run:
// each field widens at most three times). Rows are read by copy: a widened chunk moves.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/block_memory.h"

namespace orvex {

template <std::size_t kFields, unsigned kChunkShift = 18>
class PackedRows {
    static_assert(std::endian::native == std::endian::little,
                  "a field is read as the low bytes of a 32-bit number");
    static_assert(kFields > 0 && kFields * 4 < 256);

  public:
    using Row = std::array<std::uint32_t, kFields>;
    static constexpr std::size_t kChunkRows = std::size_t{1} << kChunkShift;

    std::size_t size() const { return size_; }

    void push_back(const Row& row) {
        if (size_ == chunks_.size() * kChunkRows) {
            addChunk();
        }
        Chunk& chunk = chunks_.back();
        for (std::size_t field = 0; field < kFields; ++field) {
            if (row[field] > chunk.largest[field]) [[unlikely]] {
                widen(chunk, row);
                break;
            }
        }
        chunk.write(size_ & (kChunkRows - 1), row);
        ++size_;
    }

    // Field `field` of row `i` (i < size()).
    std::uint32_t get(std::size_t i, std::size_t field) const {
        return chunks_[i >> kChunkShift].read(i & (kChunkRows - 1), field);
    }

    Row operator[](std::size_t i) const {
        const Chunk& chunk = chunks_[i >> kChunkShift];
        Row row;
        for (std::size_t field = 0; field < kFields; ++field) {
            row[field] = chunk.read(i & (kChunkRows - 1), field);
        }
        return row;
    }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

    std::size_t bytes() const {
        std::size_t total = chunks_.capacity() * sizeof(Chunk);
        for (const Chunk& chunk : chunks_) {
            total += chunk.bytes.size();
        }
        return total;
    }

    // Bytes a row takes in the newest chunk (for tests and measurements).
    std::size_t rowBytes() const { return chunks_.empty() ? 0 : chunks_.back().stride; }

  private:
    // Room after the last row: the last field of a row is read as four bytes.
    static constexpr std::size_t kTail = 3;

    struct Chunk {
        BlockArray<unsigned char> bytes;
        std::array<std::uint8_t, kFields> width{};     // bytes per field
        std::array<std::uint8_t, kFields> offset{};    // in a row
        std::array<std::uint32_t, kFields> largest{};  // the largest number each field holds
        std::size_t stride = 0;                        // bytes per row

        explicit Chunk(const std::array<std::uint8_t, kFields>& widths) : width(widths) {
            for (std::size_t field = 0; field < kFields; ++field) {
                offset[field] = static_cast<std::uint8_t>(stride);
                stride += width[field];
                largest[field] =
                    width[field] == 4 ? UINT32_MAX : (std::uint32_t{1} << (8 * width[field])) - 1;
            }
            bytes = BlockArray<unsigned char>(kChunkRows * stride + kTail);
        }

        std::uint32_t read(std::size_t row, std::size_t field) const {
            std::uint32_t value;
            std::memcpy(&value, bytes.get() + row * stride + offset[field], 4);
            return value & largest[field];
        }

        // Each field is written as four bytes where those end within the row, in the order
        // the fields lie: the bytes past a narrow field are written over by the fields after
        // it. A field nearer the row's end than that is written in its own width, so that
        // nothing is written past the row: the tail is only ever read, and a chunk whose rows
        // end at a huge page's end never touches the next one.
        void write(std::size_t row, const std::array<std::uint32_t, kFields>& values) {
            unsigned char* at = bytes.get() + row * stride;
            for (std::size_t field = 0; field < kFields; ++field) {
                unsigned char* to = at + offset[field];
                if (offset[field] + std::size_t{4} <= stride) {
                    std::memcpy(to, &values[field], 4);
                    continue;
                }
                switch (width[field]) {
                    case 1:
                        std::memcpy(to, &values[field], 1);
                        break;
                    case 2:
                        std::memcpy(to, &values[field], 2);
                        break;
                    case 3:
                        std::memcpy(to, &values[field], 3);
                        break;
                    default:
                        std::memcpy(to, &values[field], 4);
                        break;
                }
            }
        }
    };

    static std::uint8_t widthOf(std::uint32_t value) {
        return static_cast<std::uint8_t>(
            std::max(1, (static_cast<int>(std::bit_width(value)) + 7) / 8));
    }

    void addChunk() {
        std::array<std::uint8_t, kFields> widths;
        widths.fill(1);
        if (!chunks_.empty()) {
            widths = chunks_.back().width;
        }
        chunks_.emplace_back(widths);
    }

    // Gives the newest chunk the widths `row` needs, its rows so far copied over.
    void widen(Chunk& chunk, const Row& row) {
        std::array<std::uint8_t, kFields> widths = chunk.width;
        for (std::size_t field = 0; field < kFields; ++field) {
            widths[field] = std::max(widths[field], widthOf(row[field]));
        }
        Chunk wider(widths);
        const std::size_t rows = size_ & (kChunkRows - 1);
        Row copied;
        for (std::size_t i = 0; i < rows; ++i) {
            for (std::size_t field = 0; field < kFields; ++field) {
                copied[field] = chunk.read(i, field);
            }
            wider.write(i, copied);
        }
        chunk = std::move(wider);
    }

    std::vector<Chunk> chunks_;
    std::size_t size_ = 0;
};

}  // namespace orvex
