/* watch.h -- what a worker knows of the run in progress: a listener of the
 * run that checks the invariants while it goes (the routines' results, the
 * notifications, the room, the voice, where each return ends), times
 * the routines' no-limit stretches for the budget, and ends the run at the
 * quit key during the patrol (which never reads it) or when the routines
 * outlast the budget. The phase it reads is the world's own tracker's. */
#ifndef BINBOT_CAMPAIGN_WATCH_H
#define BINBOT_CAMPAIGN_WATCH_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "campaign/faults.h"
#include "campaign/result.h"
#include "campaign/voice_check.h"
#include "sim/world/world.h"

namespace campaign {

class Watch final : public sim::Observer {
 public:
  explicit Watch(sim::World& w) : w_(w) {}

  Result result;
  bool finishing = false;  // the run is over: what follows is the checks' own
  int base_fds = -1;       // descriptors open at the start
  bool budget_reached = false;
  Held held_at_budget_class = Held::kNone;
  // Run when a collection call or a return to the route begins (a
  // scenario's faults tied to a visit).
  std::vector<VisitHook> on_collection, on_return;

  void violate(Invariant inv, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
  // The descriptors open now against those at the start, `held` more
  // allowed.
  void check_descriptors(const char* when, int held = 0);
  // The light sensor handle that the collection in progress set up, or -1:
  // a run ended in the middle of the collection leaves it to the routine,
  // which never returns to close it.
  int collection_light_fd() const { return collection_light_fd_; }
  // The run ends in one of the routines' waits (the world's end, a quit
  // the patrol never reads): the collection in progress counts the reports
  // it has sent.
  void cut_short();
  // The class of a run at its budget, the stretches still going included.
  Held held_at_budget();
  // Where the run is, in words, for a run that outlasts its budget.
  std::string phase() const;

  // ---- what it hears ----
  unsigned hears() const override { return sim::kHearsCalls | sim::kHearsWaits; }
  void visit_begins(const sim::World&, int visit) override { visit_ = visit; }
  void visit_ends(const sim::World& w, int visit, sim::Outcome o) override;
  void routine_entered(const sim::World& w, sim::Routine r, int arg) override;
  void routine_left(const sim::World& w, sim::Routine r, int result) override;
  void happened(const sim::World& w, sim::Happening h) override;
  void called(const sim::World& w, const sim::Call& c) override;
  void waited(sim::World& w, std::int64_t us) override;
  void spoken(const sim::World& w, int code, std::int64_t duration_us) override;

 private:
  void collection_start();
  void collection_end(int ret);
  void settle_reports();
  void avoid_enter();
  void avoid_exit(int ret);
  void return_enter();
  void return_exit(int ret);
  void held_for(Held h, double seconds);
  void end_approach();
  void end_wait();
  void voice(const std::string& wrong);

  sim::World& w_;
  const sim::PhaseTracker& phase_ = w_.phase();
  int visit_ = 0;
  bool fullness_read_ = false, in_full_loop_ = false;
  bool await_first_pass_ = false;
  int send_reached_ = 0, handed_before_ = 0;
  bool send_seen_ = false;
  int avoids_in_approach_ = 0, avoids_in_return_ = 0;
  bool avoid_waiting_ = false;
  double collection_since_ = 0, return_since_ = 0, avoid_wait_since_ = 0;
  double last_not_full_ = 0;  // the last infrared reading in the full-bin loop that was not full
  bool approach_open_ = false;
  Held held_ = Held::kNone;
  double held_s_ = 0;
  sim::Pose approach_start_, return_start_;
  int approach_speed_ = 0;  // of the approach's last run: the stop that ends it lets it coast
  int return_cir_dir_ = 0;
  std::optional<double> backoff_amount_;
  VoiceCheck voice_;
  bool room_reported_ = false, speech_reported_ = false;
  int collection_light_fd_ = -1;
};

}  // namespace campaign

#endif
