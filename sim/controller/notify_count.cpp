/* notify_count.cpp -- the controller counts the full-bin reports that the
 * collection hands to the notification module, and what became of each.
 *
 * Whatever links the controller's loop links with --wrap=notify_send, so the
 * collection's calls pass through here on their way to the notification
 * module, unchanged: the module keeps no count, only the outcome of its last
 * send, and the summary of a run tells what happened to every report. */
#include "sim/controller/controller.h"

extern "C" void __real_notify_send(void);

namespace sim {
int notifications_sent = 0;
ReportCounts reports_by_outcome{};
}  // namespace sim

extern "C" void __wrap_notify_send(void) {
  ++sim::notifications_sent;
  sim::World& w = sim::world();
  sim::tell(w, "controller: the full-bin report goes to the notification service");
  w.observers().happened(w, sim::Happening::kNotification);
  __real_notify_send();
  const int outcome = notify_last_outcome();
  if (outcome >= 0 && outcome < sim::kReportOutcomes)
    ++sim::reports_by_outcome[static_cast<std::size_t>(outcome)];
}
