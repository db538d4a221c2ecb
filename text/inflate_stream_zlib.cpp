/*
 * Wraps zlib's inflate as a step-at-a-time gzip decompressor: the constructor sets up one
 * z_stream, each step points it at the caller's buffers and reads the counts back, and reset
 * prepares that same stream for the next member.
 */
#include <zlib.h>

#include "text/inflate_stream.h"

namespace orvex {

struct InflateStream::State {
    // Zeroed, so the allocator pointers are null and zlib uses its default allocators.
    z_stream stream{};
    bool ready = false;
};

InflateStream::InflateStream() : state_(std::make_unique<State>()) {
    state_->ready = inflateInit2(&state_->stream, 16 + MAX_WBITS) == Z_OK;  // gzip only
}

InflateStream::~InflateStream() {
    if (state_->ready) {
        inflateEnd(&state_->stream);
    }
}

bool InflateStream::ready() const {
    return state_->ready;
}

bool InflateStream::worthAThread() {
    return true;
}

void InflateStream::reset() {
    if (state_->ready) {
        inflateReset(&state_->stream);
    }
}

InflateStream::Step InflateStream::step(const unsigned char* in, std::size_t inSize,
                                        std::size_t& consumed, char* out, std::size_t outSize,
                                        std::size_t& produced) {
    consumed = produced = 0;
    if (!state_->ready) {
        return Step::kDamaged;
    }
    z_stream& s = state_->stream;
    s.next_in = const_cast<Bytef*>(in);  // zlib's interface; it never writes there
    s.avail_in = static_cast<uInt>(inSize);
    s.next_out = reinterpret_cast<Bytef*>(out);
    s.avail_out = static_cast<uInt>(outSize);
    const int rc = inflate(&s, Z_NO_FLUSH);
    consumed = inSize - s.avail_in;
    produced = outSize - s.avail_out;
    // Input behind the trailer is left untaken: with 100 bytes given and 80 used, consumed is 80
    // and the next member starts there.
    if (rc == Z_STREAM_END) {
        return Step::kMemberEnd;
    }
    // Z_BUF_ERROR with all the input taken: it needs more.
    if (rc == Z_OK || (rc == Z_BUF_ERROR && s.avail_in == 0)) {
        return Step::kGoesOn;
    }
    return Step::kDamaged;
}

}  // namespace orvex
