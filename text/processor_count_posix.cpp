// The processors this process may run on, from its affinity mask.
#include <sched.h>

#include "text/processor_features.h"

namespace orvex {

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return 1;  // unknown: as if there were one, which is always safe
    }
    const int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace orvex
