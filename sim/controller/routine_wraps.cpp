/* routine_wraps.cpp -- the two routines that the collection calls, seen from
 * the controller.
 *
 * Whatever links the controller's loop links with --wrap for the avoidance
 * manoeuvre and for the return to the route (by its C name,
 * collect/return_search.h), so the collection's calls pass through here
 * unchanged: the run hears each one begin and end without a line in the
 * routines. The two routines the controller calls itself it announces from
 * its loop. */
#include "avoid/routine_avoid.h"
#include "sim/world/world.h"

extern "C" int __real_routine_avoid(int avoid_code);
extern "C" int __real_collect_return_search(void);

extern "C" int __wrap_routine_avoid(int avoid_code) {
  sim::World& w = sim::world();
  return w.observers().around_routine(w, sim::Routine::kAvoid, avoid_code,
                                      [avoid_code] { return __real_routine_avoid(avoid_code); });
}

extern "C" int __wrap_collect_return_search(void) {
  sim::World& w = sim::world();
  return w.observers().around_routine(w, sim::Routine::kReturn, 0,
                                      [] { return __real_collect_return_search(); });
}
