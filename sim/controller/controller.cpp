/* controller.cpp -- the simulated robot controller's main loop.
 *
 * Its own reactions, which the routines leave to it: before each visit it
 * lets the routines go on (state 1) and clears the break-off flag; after a
 * collection that returned on quit or low battery it stops the drive, which
 * the routines leave running, and ends the run; otherwise the next visit
 * begins with the patrol search again. */
#include "sim/controller/controller.h"

#include "collect/routine_trash_detection.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "search/routine_search.h"

namespace sim {

const char* report_outcome_name(int outcome) {
  switch (outcome) {
    case NOTIFY_DELIVERED:
      return "delivered";
    case NOTIFY_NOT_DELIVERED:
      return "not delivered";
    case NOTIFY_ABANDONED:
      return "abandoned at the quit";
    case NOTIFY_REFUSED:
      return "not sent, refused by the settings";
    case NOTIFY_NOT_CONFIGURED:
      return "not sent, no service configured";
    case NOTIFY_NO_SEND:
      return "no outcome";
  }
  return "?";
}

Outcome classify(const World& w) {
  const VisitRecord& r = w.visit().record;
  if (quit_flag == 1) return Outcome::kQuit;
  if (battery_flag != 0) return Outcome::kBattery;
  if (escape_flag == 1) return Outcome::kBrokenOff;
  if (!r.stayed) return Outcome::kLost;
  if (r.timer_expired) return Outcome::kNobody;
  // The lid opening is the only thing that stops the timer on a visit that
  // was not broken off: a timer still running means the foot exit.
  if (!r.timer_cancelled) return Outcome::kFoot;
  return r.first_infrared == 1 ? Outcome::kFull : Outcome::kCollected;
}

namespace {

// The run in progress, kept where an end in the middle of a visit finds it.
struct Run {
  Summary s;
  double start_cm = 0, start_s = 0;
  int start_reports = 0;
  ReportCounts start_by_outcome{};
  bool in_visit = false;  // begun and not yet told
};
Run current;

Summary tally(const World& w) {
  Summary s = current.s;
  s.notifications = notifications_sent - current.start_reports;
  for (std::size_t i = 0; i < s.reports.size(); ++i)
    s.reports[i] = reports_by_outcome[i] - current.start_by_outcome[i];
  s.driven_cm = w.odometer_cm() - current.start_cm;
  s.seconds = w.now_s() - current.start_s;
  return s;
}

// Where the world's end of a run came.
const char* during(Activity a) {
  switch (a) {
    case Activity::kIdle:
      return "between visits";
    case Activity::kPatrol:
      return "during the patrol";
    case Activity::kApproach:
      return "during the approach";
    case Activity::kWaiting:
      return "at the target";
    case Activity::kBackOff:
      return "during the back-off";
    case Activity::kFinalTurn:
      return "during the final turn";
    case Activity::kAvoid:
      return "during the avoidance manoeuvre";
  }
  return "?";
}

void count(Summary* s, Outcome o) {
  ++s->visits;
  ++s->outcomes[static_cast<std::size_t>(o)];
  if (o == Outcome::kQuit) s->quit = true;
}

// While the loop runs: a run asked to end ends in the wait that asked.
class EndWatch final : public Observer {
 public:
  explicit EndWatch(const LoopHooks& hooks) : hooks_(hooks) {}
  void end_asked(World& w, const char* why) override {
    if (hooks_.end_in_wait) hooks_.end_in_wait(w, why);
    stop_run(w, why);
  }

 private:
  const LoopHooks& hooks_;
};

}  // namespace

Summary run_visits(World& w, int visits, const LoopHooks& hooks) {
  current = Run{};
  current.start_cm = w.odometer_cm();
  current.start_s = w.now_s();
  current.start_reports = notifications_sent;
  current.start_by_outcome = reports_by_outcome;
  EndWatch end_watch(hooks);
  w.observers().add(&end_watch);
  const char* who = hooks.speaker;
  for (int v = 1; v <= visits; ++v) {
    if (quit_flag == 1) {
      robot_stop();
      current.s.quit = true;
      break;
    }
    state = 1;
    escape_flag = 0;
    w.visit().record = {};
    current.in_visit = true;
    w.observers().visit_begins(w, v);
    tell(w, "%s: visit %d: patrol search", who, v);
    w.observers().around_routine(w, Routine::kSearch, 0, routine_search);
    std::fflush(stdout);
    tell(w, "%s: visit %d: facing a target (cir_dir %d): collection", who, v, cir_dir);
    w.observers().around_routine(w, Routine::kCollection, 0, routine_trash_detection);
    std::fflush(stdout);
    const Outcome o = classify(w);
    count(&current.s, o);
    current.in_visit = false;
    tell(w, "%s: visit %d: %s", who, v, outcome_name(o));
    w.observers().visit_ends(w, v, o);
    if (o == Outcome::kQuit || o == Outcome::kBattery) {
      robot_stop();
      break;
    }
  }
  w.observers().remove(&end_watch);
  return tally(w);
}

Summary summary_so_far(const World& w) {
  Summary s = tally(w);
  if (current.in_visit) {
    const Outcome o = w.end_asked() ? w.end_outcome() : Outcome::kQuit;
    count(&s, o);
    if (o != Outcome::kQuit) s.ended_during = w.end_activity();
  }
  if (quit_flag == 1) s.quit = true;
  return s;
}

void print_summary(const Summary& s, std::FILE* out) {
  std::fprintf(out, "binbot-sim: %d visit%s in %.1f s:", s.visits, s.visits == 1 ? "" : "s",
               s.seconds);
  const char* sep = " ";
  for (int i = 0; i < kOutcomes; ++i) {
    if (!s.outcomes[static_cast<std::size_t>(i)]) continue;
    const Outcome o = static_cast<Outcome>(i);
    std::fprintf(out, "%s%d %s", sep, s.outcomes[static_cast<std::size_t>(i)], outcome_name(o));
    if (o == Outcome::kFlat || o == Outcome::kNothingLeft)
      std::fprintf(out, " %s", during(s.ended_during));
    sep = ", ";
  }
  if (s.visits == 0) std::fputs(s.quit ? " quit before the first visit" : " none", out);
  // Each report handed to the notification module, by what the module says
  // became of it.
  if (s.notifications == 0) {
    std::fputs("; no full-bin report", out);
  } else {
    std::fprintf(out, "; %d full-bin report%s:", s.notifications, s.notifications == 1 ? "" : "s");
    sep = " ";
    for (const int o : {NOTIFY_DELIVERED, NOTIFY_NOT_DELIVERED, NOTIFY_ABANDONED, NOTIFY_REFUSED,
                        NOTIFY_NOT_CONFIGURED, NOTIFY_NO_SEND}) {
      const int n = s.reports[static_cast<std::size_t>(o)];
      if (!n) continue;
      std::fprintf(out, "%s%d %s", sep, n, report_outcome_name(o));
      sep = ", ";
    }
  }
  std::fprintf(out, "; %.0f cm driven\n", s.driven_cm);
}

}  // namespace sim
