/* routine_avoid.h -- the short evasive run after a contact or ultrasonic alarm. */
#ifndef BINBOT_AVOID_ROUTINE_AVOID_H
#define BINBOT_AVOID_ROUTINE_AVOID_H

#ifdef __cplusplus
extern "C" {
#endif

/* avoid_code 1: front alarm (back away), 2: rear alarm (move ahead). Drives
 * clear, waits until the ultrasonic sensors are quiet, drives back over the
 * distance covered. Returns 0 on every path. */
int routine_avoid(int avoid_code);

#ifdef __cplusplus
}
#endif

#endif
