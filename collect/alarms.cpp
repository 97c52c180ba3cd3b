/* alarms.cpp -- the reduction of the eight contact switches to one alarm
 * code: the front group wins when both groups are in contact. */
#include "collect/alarms.h"

namespace collect_module {

int io_sw_detection() {
  int sw[8];
  io_get_sw(&sw[0], &sw[1], &sw[2], &sw[3], &sw[4], &sw[5], &sw[6], &sw[7]);
  for (int k = 0; k < 4; ++k)
    if (sw[k] == 0) return 1;
  for (int k = 4; k < 8; ++k)
    if (sw[k] == 0) return 2;
  return 0;
}

}  // namespace collect_module
