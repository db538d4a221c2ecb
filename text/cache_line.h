// Keeping what one thread writes off the cache lines that another thread reads.
#pragma once

#include <cstddef>

namespace orvex {

// The span of memory that two threads should not share when one of them writes in it: two
// cache lines, since processors fetch lines in pairs. An object or member aligned to it
// starts a span of its own; a class aligned to it also ends one.
inline constexpr std::size_t kThreadSeparation = 128;

}  // namespace orvex
