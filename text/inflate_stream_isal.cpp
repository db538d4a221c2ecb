#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstdint>

#include "text/inflate_stream.h"

namespace orvex {

namespace {

enum : unsigned char { kHeaderCrc = 2, kExtra = 4, kName = 8, kComment = 16, kReserved = 0xE0 };

// The length of the gzip member header at the start of `in`: 0 while it is cut short, and
// kBadHeader when it is no gzip header (or its own checksum does not match). Its optional
// fields, a name, a comment and extra bytes, are skipped whatever they hold.
constexpr std::size_t kBadHeader = static_cast<std::size_t>(-1);

std::size_t gzipHeaderLength(const unsigned char* in, std::size_t size) {
    constexpr std::size_t kFixed = 10;
    if (size < kFixed) {
        return (size >= 1 && in[0] != 0x1F) || (size >= 2 && in[1] != 0x8B) ||
                       (size >= 3 && in[2] != 8)
                   ? kBadHeader
                   : 0;
    }
    const unsigned char flags = in[3];
    if (in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (flags & kReserved) != 0) {
        return kBadHeader;
    }
    std::size_t at = kFixed;
    if ((flags & kExtra) != 0) {
        if (size < at + 2) {
            return 0;
        }
        at += 2 + (in[at] | std::size_t{in[at + 1]} << 8);
    }
    for (const unsigned char field : {kName, kComment}) {
        if ((flags & field) == 0) {
            continue;
        }
        while (at < size && in[at] != 0) {
            ++at;
        }
        if (at >= size) {
            return 0;
        }
        ++at;  // its closing zero
    }
    if ((flags & kHeaderCrc) != 0) {
        if (size < at + 2) {
            return 0;
        }
        const std::uint32_t crc = crc32_gzip_refl(0, const_cast<unsigned char*>(in), at);
        if ((crc & 0xFFFF) != (in[at] | std::uint32_t{in[at + 1]} << 8)) {
            return kBadHeader;
        }
        at += 2;
    }
    return at <= size ? at : 0;
}

}  // namespace

// ISA-L parses a header by itself only into buffers of a given size for its name and comment;
// the header is read here instead, and the inflater takes the deflate data and checks the
// trailer (ISAL_GZIP_NO_HDR_VER).
struct InflateStream::State {
    inflate_state inflater{};  // tens of kilobytes: held on the heap with the stream
    bool inData = false;       // the member's header is read
};

InflateStream::InflateStream() : state_(std::make_unique<State>()) {
    reset();
}

InflateStream::~InflateStream() = default;

bool InflateStream::ready() const {
    return true;
}

bool InflateStream::worthAThread() {
    return false;
}

void InflateStream::reset() {
    isal_inflate_init(&state_->inflater);
    state_->inflater.crc_flag = ISAL_GZIP_NO_HDR_VER;
    state_->inData = false;
}

InflateStream::Step InflateStream::step(const unsigned char* in, std::size_t inSize,
                                        std::size_t& consumed, char* out, std::size_t outSize,
                                        std::size_t& produced) {
    consumed = produced = 0;
    if (!state_->inData) {
        const std::size_t header = gzipHeaderLength(in, inSize);
        if (header == kBadHeader) {
            return Step::kDamaged;
        }
        if (header == 0) {
            return Step::kGoesOn;  // more of the header is needed
        }
        state_->inData = true;
        consumed = header;
        in += header;
        inSize -= header;
    }
    inflate_state& s = state_->inflater;
    s.next_in = const_cast<unsigned char*>(in);  // ISA-L's interface; it never writes there
    s.avail_in = static_cast<std::uint32_t>(inSize);
    s.next_out = reinterpret_cast<unsigned char*>(out);
    s.avail_out = static_cast<std::uint32_t>(outSize);
    const int rc = isal_inflate(&s);
    consumed += inSize - s.avail_in;
    produced = outSize - s.avail_out;
    if (rc < 0 || rc == ISAL_NEED_DICT) {
        return Step::kDamaged;
    }
    return s.block_state == ISAL_BLOCK_FINISH ? Step::kMemberEnd : Step::kGoesOn;
}

}  // namespace orvex
