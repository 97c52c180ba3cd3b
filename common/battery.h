/* battery.h -- the battery test of the routines that poll the battery: the
 * collection (second limit bat, read afresh at every test) and the avoidance
 * manoeuvre (second limit 5.0). */
#ifndef BINBOT_COMMON_BATTERY_H
#define BINBOT_COMMON_BATTERY_H

#include "common/robot.h"

namespace robot {

// Reads the voltage into volt. True when the routine has to return at once,
// with battery_flag 1 (at or below low_limit) or 2 (at or below
// second_limit); nothing is stopped or logged.
inline bool battery_out(double low_limit, double second_limit) {
  request_get_batt(&volt);
  if (volt <= low_limit) {
    battery_flag = 1;
    return true;
  }
  if (volt <= second_limit) {
    battery_flag = 2;
    return true;
  }
  return false;
}

}  // namespace robot

#endif
