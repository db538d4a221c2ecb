/*
 * Each answer is worked out on the first call and kept in a function-local static, which the
 * language initialises once even when threads race; other builds return a constant.
 */
#include "text/processor_features.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <cpuid.h>
#endif

namespace orvex {

bool processorHasAvx2() {
#if defined(ORVEX_CAN_BUILD_AVX2)
    static const bool has = [] {
        // Needed when a static constructor asks before the runtime's own has filled in the
        // processor data.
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
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    }();
    return has;
#else
    return false;
#endif
}

bool processorHasPrefetchForWrite() {
#if defined(__GNUC__) && defined(__x86_64__)
    static const bool has = [] {
        unsigned eax = 0;
        unsigned ebx = 0;
        unsigned ecx = 0;
        unsigned edx = 0;
        // __get_cpuid gives 0 when the processor has no such leaf, so the answer is then false.
        return __get_cpuid(0x80000001U, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_PRFCHW) != 0;
    }();
    return has;
#elif defined(__GNUC__) || defined(__clang__)
    return true;
#else
    return false;
#endif
}

}  // namespace orvex
