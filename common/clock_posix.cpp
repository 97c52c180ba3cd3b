/* clock_posix.cpp -- the clock seam on the real robot: plain POSIX calls. */
#include "common/clock.h"

extern "C" int clock_usleep(useconds_t us) { return usleep(us); }

extern "C" unsigned clock_sleep(unsigned seconds) { return sleep(seconds); }

extern "C" time_t clock_time(void) { return time(nullptr); }

extern "C" int clock_monotonic(struct timespec* ts) { return clock_gettime(CLOCK_MONOTONIC, ts); }
