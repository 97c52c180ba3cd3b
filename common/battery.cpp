/* battery.cpp -- the battery test that the collection and the avoidance
 * manoeuvre share (common/battery.h). */
#include "common/battery.h"

namespace robot {

bool battery_out(double low_limit, double second_limit) {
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
