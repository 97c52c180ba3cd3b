/* stop_run.cpp -- the controller's end of a run in the middle of a routine:
 * the routine cannot be returned from, so the controller stops the drive
 * itself and the program ends from inside the wait. */
#include <cstdio>
#include <cstdlib>

#include "common/robot.h"
#include "sim/controller/controller.h"

namespace sim {

void stop_run(World& w, const char* why, const RunEnd& end) {
  w.call("controller_stop", {});
  if (w.drive().mode != 0) tell(w, "drive: stop (%s)", why);
  w.request(0, 0, 0);
  std::fflush(stdout);
  tell(w, "run ended by the %s: circle_flag %d, cir_dir %d, %.0f cm driven, %llu service calls",
       why, circle_flag, cir_dir, w.odometer_cm(),
       static_cast<unsigned long long>(w.trace().total()));
  if (end) end(w);
  std::exit(0);
}

}  // namespace sim
