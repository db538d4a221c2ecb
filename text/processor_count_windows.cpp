// The processors this process may run on, from its affinity mask.
#include <windows.h>

#include <bit>

#include "text/processor_features.h"

namespace orvex {

unsigned usableProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return 1;  // unknown: as if there were one, which is always safe
    }
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

}  // namespace orvex
