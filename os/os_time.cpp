// A millisecond clock for measuring intervals.

#include <time.h>

#include "ek/ek_os.h"

extern "C" uint64_t ek_os_ms_time(void) {
    timespec now{};
    (void)clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}
