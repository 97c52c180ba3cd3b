/* controller.h -- the simulated robot controller's main loop: whole visits,
 * patrol search then collection, and what became of each. */
#ifndef BINBOT_SIM_CONTROLLER_H
#define BINBOT_SIM_CONTROLLER_H

#include <array>
#include <cstdint>
#include <cstdio>

#include "collect/notify.h"
#include "sim/world/world.h"

namespace sim {

enum class Outcome {
  kCollected,  // rubbish in, lid closed, bin not full
  kFull,       // rubbish in, the bin read full and was emptied
  kNobody,     // the waiting time ran out
  kFoot,       // a foot stood in front of the robot
  kBrokenOff,  // the controller cleared state
  kLost,       // the target left the view during the approach
  kQuit,
  kBattery,
};
constexpr int kOutcomes = 8;

const char* outcome_name(Outcome o);

// What became of the full-bin reports handed to the notification module,
// by the module's own account (notify_last_outcome), indexed by
// enum notify_outcome.
constexpr int kReportOutcomes = NOTIFY_DELIVERED + 1;
using ReportCounts = std::array<int, kReportOutcomes>;

struct Summary {
  int visits = 0;  // visits begun: a visit cut short by a quit counts as quit
  std::array<int, kOutcomes> outcomes{};
  bool quit = false;       // the quit key ended the run
  int notifications = 0;   // full-bin reports handed to the notification module
  ReportCounts reports{};  // and what became of them
  double driven_cm = 0;
  double seconds = 0;
};

// Full-bin reports handed over so far, and what became of them
// (notify_count.cpp).
extern int notifications_sent;
extern ReportCounts reports_by_outcome;

// "delivered", "not sent, no service configured", ...
const char* report_outcome_name(int outcome);

// How the collection that has just returned ended, from the flags and from
// what the controller's services saw during the visit.
Outcome classify(const World& w);

// Up to `visits` visits: each clears state and escape_flag, calls the patrol
// search and then the collection. A quit or low battery ends the run after
// stopping the drive.
Summary run_visits(World& w, int visits);

// The run of run_visits so far, for an end that comes in the middle of it
// (the quit key during the patrol): the visit in progress counts as quit.
Summary summary_so_far(const World& w);

// One line: "binbot-sim: 3 visits in 148.9 s: 2 collected, 1 quit; ...".
void print_summary(const Summary& s, std::FILE* out);

}  // namespace sim

#endif
