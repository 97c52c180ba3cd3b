/* plant_short_backoff.cpp -- a planted fault for the campaign's own test:
 * the return to the route backs out 12 cm less than the approach drove (a
 * stale dist_move, say). Linked with --wrap=request_set_runmode into a
 * campaign of its own; the campaign must report it from where the robot
 * ends, not from what the routine asked for. */
#include <algorithm>

#include "campaign/run.h"
#include "common/robot.h"

namespace {
bool backing_out = false;  // the return's first run has been sent
}

extern "C" void __real_request_set_runmode(int mode, int run_speed, int amount);
extern "C" void __wrap_request_set_runmode(int mode, int run_speed, int amount) {
  if (!campaign::watching_return()) {
    backing_out = false;
  } else if (mode == 1 && !backing_out) {
    backing_out = true;
    amount = std::min(amount + 12, 0);
  }
  __real_request_set_runmode(mode, run_speed, amount);
}
