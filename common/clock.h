/* clock.h -- the one seam through which the behaviour modules wait and tell
 * the time.
 *
 * Each function stands for the POSIX call it is named after. A real
 * controller links clock_posix.cpp; the simulator links a virtual clock that
 * only these waits advance, so a routine that sleeps for minutes runs in
 * milliseconds and always the same way.
 *
 * useconds_t and clock_gettime are POSIX: strict C modes need _XOPEN_SOURCE
 * (or _DEFAULT_SOURCE).
 */
#ifndef BINBOT_COMMON_CLOCK_H
#define BINBOT_COMMON_CLOCK_H

#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#ifdef __cplusplus
extern "C" {
#endif

int clock_usleep(useconds_t us);
unsigned clock_sleep(unsigned seconds);
time_t clock_time(void);
/* clock_gettime(CLOCK_MONOTONIC, ts): for measuring how long something has
 * lasted, which the calendar time (set by NTP, perhaps years late on a board
 * without a battery-backed clock) cannot tell. */
int clock_monotonic(struct timespec *ts);

#ifdef __cplusplus
}
#endif

#endif /* BINBOT_COMMON_CLOCK_H */
