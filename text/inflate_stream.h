// Gzip members decompressed a step at a time: the inflater under the compressed logs. The
// build takes ISA-L's where it has it (about five times as fast as zlib's on an access log),
// else zlib's; both check each member's header and its trailer's checksum.
#pragma once

#include <cstddef>
#include <memory>

namespace orvex {

class InflateStream {
  public:
    enum class Step {
        kGoesOn,     // more input, or more room for the output, gives more
        kMemberEnd,  // the member ended and its trailer matched: reset() before the next one
        kDamaged,    // not a gzip member, or corrupt, or its checksum is wrong
    };

    InflateStream();
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    // False when the inflater could not be set up; every step is then kDamaged.
    bool ready() const;
    // Whether inflating costs enough for a thread of its own to pay where two processors
    // may be used: zlib's does; ISA-L's is about five times as fast, and handing its blocks
    // to the reading thread cost more than inflating them there.
    static bool worthAThread();
    // Ready for a new member.
    void reset();
    // Decompresses from the `inSize` bytes at `in` into the `outSize` bytes at `out` (at least
    // one): `consumed` and `produced` tell how many of each it took.
    Step step(const unsigned char* in, std::size_t inSize, std::size_t& consumed, char* out,
              std::size_t outSize, std::size_t& produced);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orvex
