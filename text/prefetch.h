// Asking the processor for memory before it is needed.
#pragma once

namespace orvex {

// Starts fetching memory that will be read soon.
inline void prefetchFor(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    // The empty statement uses the address where nothing may drop it: GCC 12 removes a bare
    // prefetch that stands under a condition (as in ChunkedArray::prefetch) as dead code.
    asm volatile("" : : "r"(address));
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// Starts taking the cache line at `address` for writing, as a store would, without waiting
// for it. A store to a line that another core holds waits for that core to give it up, and
// the stores after it wait in line; on a virtual machine whose two cores sit far apart that
// takes 400 to 600 ns. Call only where processorHasPrefetchForWrite() (processor_features.h).
inline void prefetchForWrite(const void* address) {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    // PREFETCHW, written out: the program is built for processors that may lack it.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(address)));
#elif defined(__GNUC__) || defined(__clang__)
    asm volatile("" : : "r"(address));  // kept under a condition, as in prefetchFor
    __builtin_prefetch(address, 1);
#else
    (void)address;
#endif
}

}  // namespace orvex
