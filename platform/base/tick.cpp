/*
 * Derives ticks from the monotonic clock, which setting the date doesn't move.
 */
#include "platform/base/tick.h"

#include <time.h>

DWORD GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Fractions drop: 2 s and 5,999,999 ns give 2005.
    return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                              static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}
