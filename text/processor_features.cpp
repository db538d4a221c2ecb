/*
 * Runs the compiler's processor checks on the first call and keeps each answer in a function-local
 * static; threads that arrive meanwhile wait for it.
 */
#include "text/processor_features.h"

namespace orvex {

bool processorHasAvx2() {
#if defined(ORVEX_CAN_BUILD_AVX2)
    static const bool has = [] {
        // Fills the data the check below reads, in case the first call comes before any
        // constructors have run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasAvx512Bytes() {
#if defined(ORVEX_CAN_BUILD_AVX2)
    // The compiler's check asks the system too, through XGETBV.
    static const bool has = [] {
        __builtin_cpu_init();
        // AVX512F alone has no byte-wise arithmetic or compares; AVX512BW adds them.
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace orvex
