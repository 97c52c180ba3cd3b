/* battery.h -- the battery test of the routines that poll the battery: the
 * collection (second limit bat, read afresh at every test) and the avoidance
 * manoeuvre (second limit 5.0). Defined once, in common/battery.cpp, beside
 * the volt it stores. */
#ifndef BINBOT_COMMON_BATTERY_H
#define BINBOT_COMMON_BATTERY_H

#include "common/robot.h"

namespace robot {

// Reads the voltage into volt. True when the routine has to return at once,
// with battery_flag 1 (at or below low_limit) or 2 (at or below
// second_limit); nothing is stopped or logged.
bool battery_out(double low_limit, double second_limit);

}  // namespace robot

#endif
