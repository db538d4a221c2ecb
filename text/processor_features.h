// What the processors the program runs on offer: how many it may use, and the instructions
// beyond those the program is built for. Code written for such instructions is compiled for
// them alone (a function attribute) and only called after asking here.
#pragma once

// Defined where the compiler can build code for AVX2 in functions of their own.
#if defined(__GNUC__) && defined(__x86_64__)
#define ORVEX_CAN_BUILD_AVX2 1
#endif

namespace orvex {

// Whether the processor runs AVX2 instructions (asked once; false where they cannot be built).
bool processorHasAvx2();

// Whether it runs the AVX-512 byte instructions (AVX512F and AVX512BW), and the system keeps
// their registers (asked once; false where AVX2 cannot be built).
bool processorHasAvx512Bytes();

// Whether prefetchForWrite (prefetch.h) may be used: on x86-64, whether the processor runs
// PREFETCHW (asked once); elsewhere, where the compiler has a prefetch for writing.
bool processorHasPrefetchForWrite();

// How many processors this process may run on now (its affinity), at least 1.
unsigned usableProcessors();

}  // namespace orvex
