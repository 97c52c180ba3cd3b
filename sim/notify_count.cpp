/* notify_count.cpp -- the controller counts the full-bin reports that the
 * collection sends.
 *
 * Whatever links the controller's loop links with --wrap=notify_send, so the
 * collection's calls pass through here on their way to the notification
 * module, unchanged: the module itself has no count to offer, and the
 * summary of a run tells how many reports went out. */
#include "sim/controller.h"
#include "sim/narrate.h"
#include "sim/recording.h"

extern "C" void __real_notify_send(void);

namespace sim {
int notifications_sent = 0;
}  // namespace sim

extern "C" void __wrap_notify_send(void) {
  ++sim::notifications_sent;
  sim::narrate(sim::world(), "controller: the full-bin report goes to the notification service");
  sim::World& w = sim::world();
  if (w.recording)
    w.recording->event(w, sim::EventKind::kNotification, "full-bin report handed over");
  __real_notify_send();
}
