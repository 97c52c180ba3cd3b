/* recording_hooks.cpp -- what the controller's calls tell the recording.
 *
 * Whatever links the controller's loop links with --wrap for the two
 * routines it calls, so the calls pass through here unchanged: the
 * recording learns which routine runs (the patrol, the collection) without
 * a line in the routines or the loop. */
#include "common/robot.h"
#include "sim/controller/controller.h"
#include "sim/pictures/recording.h"

extern "C" int __real_routine_search(void);
extern "C" int __real_routine_trash_detection(void);

extern "C" int __wrap_routine_search(void) {
  sim::World& w = sim::world();
  if (w.recording) w.recording->visit_begins(w);
  return __real_routine_search();
}

extern "C" int __wrap_routine_trash_detection(void) {
  sim::World& w = sim::world();
  if (!w.recording) return __real_routine_trash_detection();
  w.recording->collection_begins(w);
  const int rc = __real_routine_trash_detection();
  sim::Recording& r = *w.recording;
  const sim::Outcome o = sim::classify(w);
  if (o == sim::Outcome::kLost) r.target_lost(w);
  r.event(w, sim::EventKind::kOutcome,
          "visit " + std::to_string(r.visits()) + ": " + sim::outcome_name(o));
  r.collection_ends(w);
  return rc;
}
