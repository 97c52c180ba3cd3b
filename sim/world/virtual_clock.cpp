/* virtual_clock.cpp -- the clock seam in the simulator: waits advance the
 * world's virtual time instead of sleeping, and the calendar time is the
 * world's epoch plus the virtual time. */
#include "common/clock.h"
#include "sim/world/world.h"

extern "C" int clock_usleep(useconds_t us) {
  sim::World& w = sim::world();
  w.call("usleep", {static_cast<double>(us)});
  w.wait(static_cast<std::int64_t>(us));
  return 0;
}

extern "C" unsigned clock_sleep(unsigned seconds) {
  sim::World& w = sim::world();
  w.call("sleep", {static_cast<double>(seconds)});
  w.wait(static_cast<std::int64_t>(seconds) * 1000000);
  return 0;
}

extern "C" time_t clock_time(void) {
  sim::World& w = sim::world();
  const time_t t = static_cast<time_t>(w.config().epoch + w.now_us() / 1000000);
  w.call("time", {}, static_cast<double>(t));
  return t;
}

// Virtual time itself: it starts at 0 with the world.
extern "C" int clock_monotonic(struct timespec* ts) {
  sim::World& w = sim::world();
  const std::int64_t now = w.now_us();
  ts->tv_sec = static_cast<time_t>(now / 1000000);
  ts->tv_nsec = static_cast<long>(now % 1000000) * 1000;
  w.call("clock_gettime", {static_cast<double>(now) * 1e-6});
  return 0;
}
