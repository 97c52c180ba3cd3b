/* controller.h -- the simulated robot controller's main loop: whole visits,
 * patrol search then collection, and what became of each. binbot-sim and the
 * campaign's worker run this one loop; what differs between them comes in
 * through its hooks and the run's listeners. */
#ifndef BINBOT_SIM_CONTROLLER_H
#define BINBOT_SIM_CONTROLLER_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "collect/notify.h"
#include "sim/world/world.h"

namespace sim {

// Outcome and outcome_name: sim/world/observer.h.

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
  // What the robot was doing when the world ended the run (the visit
  // counted as kFlat or kNothingLeft).
  Activity ended_during = Activity::kIdle;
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

// How a program ends once a run has been stopped in the middle of a
// routine: the summary and the files are the program's to write. It is
// expected to end the process; if it returns, the program exits 0.
using RunEnd = std::function<void(World&)>;

// The controller's end of a run in the middle of a routine, for `why` ("quit
// key"): it stops the drive itself, says so, and ends the program through
// `end`.
[[noreturn]] void stop_run(World& w, const char* why, const RunEnd& end = {});

// What differs between the programs that run the loop.
struct LoopHooks {
  // Who speaks in the narration of the loop's steps.
  const char* speaker = "controller";
  // A run that the world or one of its listeners asks to end
  // (World::ask_to_end) ends in that wait, in the middle of a routine: this
  // ends the program there, for the reason given. Unset: stop_run.
  std::function<void(World&, const char* why)> end_in_wait;
};

// Up to `visits` visits: each clears state and escape_flag, calls the patrol
// search and then the collection. A quit or low battery ends the run after
// stopping the drive. The run hears each visit begin and end, and each of the
// two routines entered and left.
Summary run_visits(World& w, int visits, const LoopHooks& hooks = {});

// The run of run_visits so far, for an end that comes in the middle of it:
// the visit in progress counts as what the end was asked as
// (World::end_outcome: the world's own ends), as quit otherwise (the quit
// key during the patrol).
Summary summary_so_far(const World& w);

// One line: "binbot-sim: 3 visits in 148.9 s: 2 collected, 1 quit; ...";
// the world's own end says where it came: "1 battery flat during the
// patrol".
void print_summary(const Summary& s, std::FILE* out);

}  // namespace sim

#endif
