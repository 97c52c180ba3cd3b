/* watch.cpp -- the worker's watch over a run. */
#include "campaign/watch.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "campaign/return_check.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "sim/controller/controller.h"
#include "sim/program/open_fds.h"
#include "sim/world/angles.h"

namespace campaign {

namespace {

constexpr double kHeldMinS = 600;  // a no-limit class holds for at least this
constexpr int kHeldMinManoeuvres = 10;
constexpr double kQuitGraceS = 120;  // after the quit key the run must end within this
constexpr double kOverlapCm = 0.01;  // beyond contact: float noise aside

}  // namespace

void Watch::violate(Invariant inv, const char* fmt, ...) {
  char buf[400];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "at %.3f s: ", w_.now_s());
  result.violations.push_back({inv, stamp + std::string(buf)});
}

void Watch::check_descriptors(const char* when, int held) {
  const int n = sim::open_descriptors() - held;
  if (n != base_fds)
    violate(Invariant::kDescriptors, "%s: %d descriptors open, %d at the start", when, n - 3,
            base_fds - 3);
}

// ---- the controller's steps ----

void Watch::visit_ends(const sim::World&, int visit, sim::Outcome o) {
  ++result.outcomes[static_cast<std::size_t>(o)];
  char when[40];
  std::snprintf(when, sizeof when, "after visit %d", visit);
  check_descriptors(when);
}

void Watch::routine_entered(const sim::World&, sim::Routine r, int) {
  switch (r) {
    case sim::Routine::kSearch:
      break;
    case sim::Routine::kCollection:
      collection_start();
      break;
    case sim::Routine::kAvoid:
      avoid_enter();
      break;
    case sim::Routine::kReturn:
      return_enter();
      break;
  }
}

void Watch::routine_left(const sim::World&, sim::Routine r, int ret) {
  switch (r) {
    case sim::Routine::kSearch:
      if (ret != 0) violate(Invariant::kReturnsZero, "routine_search returned %d", ret);
      break;
    case sim::Routine::kCollection:
      collection_end(ret);
      break;
    case sim::Routine::kAvoid:
      avoid_exit(ret);
      break;
    case sim::Routine::kReturn:
      return_exit(ret);
      break;
  }
}

void Watch::collection_start() {
  fullness_read_ = false;
  in_full_loop_ = false;
  await_first_pass_ = false;
  send_reached_ = 0;
  send_seen_ = false;
  avoids_in_approach_ = 0;
  approach_open_ = true;
  approach_start_ = w_.pose();
  approach_speed_ = 0;
  collection_since_ = w_.now_s();
  collection_light_fd_ = -1;
  handed_before_ = sim::notifications_sent;
  for (auto& fn : on_collection) fn(w_, visit_);
}

void Watch::collection_end(int ret) {
  end_approach();
  collection_light_fd_ = -1;
  if (in_full_loop_) held_for(Held::kFullForever, w_.now_s() - last_not_full_);
  if (ret != 0) violate(Invariant::kReturnsZero, "routine_trash_detection returned %d", ret);
  settle_reports();
}

// Between the battery reading that reaches the send and the send come the
// lid's light readings, which wait; after the send the pause comes first. A
// run cut short in between never made the send.
void Watch::cut_short() {
  if (!phase_.in(sim::Routine::kCollection)) return;
  if (send_reached_ && !send_seen_) send_reached_ = 0;
  settle_reports();
}

void Watch::settle_reports() {
  const int handed = sim::notifications_sent - handed_before_;
  if (handed != send_reached_)
    violate(Invariant::kNotifications,
            "visit %d: %d report(s) handed to the notification module, %d expected (the "
            "full-bin pass %s its send)",
            visit_, handed, send_reached_, send_reached_ ? "reached" : "did not reach");
  result.sends += send_reached_;
}

void Watch::avoid_enter() {
  avoid_waiting_ = false;
  if (phase_.in(sim::Routine::kReturn))
    ++avoids_in_return_;
  else if (phase_.in(sim::Routine::kCollection) && !phase_.arrived())
    ++avoids_in_approach_;
}

void Watch::avoid_exit(int ret) {
  end_wait();
  if (ret != 0) violate(Invariant::kReturnsZero, "routine_avoid returned %d", ret);
}

void Watch::return_enter() {
  end_approach();
  return_since_ = w_.now_s();
  avoids_in_return_ = 0;
  return_start_ = w_.pose();
  return_cir_dir_ = cir_dir;
  backoff_amount_.reset();
  for (auto& fn : on_return) fn(w_, visit_);
}

void Watch::return_exit(int ret) {
  if (avoids_in_return_ >= kHeldMinManoeuvres)
    held_for(Held::kBackOffPinned, w_.now_s() - return_since_);
  if (ret != 0) violate(Invariant::kReturnsZero, "return_search returned %d", ret);
  if (quit_flag == 1 || battery_flag != 0 || avoids_in_return_ > 0 || !backoff_amount_) return;
  ++result.returns_checked;
  const sim::DriveError& e = w_.config().drive_error;
  const sim::Pose& p = w_.pose();
  const double back = std::fabs(*backoff_amount_);
  if (avoids_in_approach_ == 0) {
    // Back where the approach began, by the world's own account: the
    // approach's one run out and the back-off over the same line, turned
    // by cir_dir. Its wheels covered at most the floor distance less its
    // error; the stop that ended it let it coast.
    const double out =
        std::hypot(return_start_.x - approach_start_.x, return_start_.y - approach_start_.y);
    const double wheels = e.on ? out / (1 - 3 * e.straight) : out;
    const sim::Pose expected{approach_start_.x, approach_start_.y,
                             approach_start_.heading + return_cir_dir_};
    const std::string off = misplaced(
        expected, p, return_allowance(e, wheels + back, return_cir_dir_, approach_speed_));
    if (!off.empty())
      violate(Invariant::kReturnPose,
              "return from %.1f,%.1f @%.1f (dist_move %.0f, cir_dir %d) to where the approach "
              "began: %s",
              return_start_.x, return_start_.y, return_start_.heading, back, return_cir_dir_,
              off.c_str());
    return;
  }
  // After a manoeuvre dist_move holds only the last straight run's
  // progress: back by it along the heading the return began with, then
  // turned by cir_dir.
  const double h = return_start_.heading * sim::kRadPerDeg;
  const sim::Pose expected{return_start_.x - back * std::cos(h),
                           return_start_.y - back * std::sin(h),
                           return_start_.heading + return_cir_dir_};
  const std::string off = misplaced(expected, p, return_allowance(e, back, return_cir_dir_, 0));
  if (!off.empty())
    violate(Invariant::kReturnPose,
            "return from %.1f,%.1f @%.1f by dist_move %.0f and cir_dir %d: %s", return_start_.x,
            return_start_.y, return_start_.heading, back, return_cir_dir_, off.c_str());
}

void Watch::happened(const sim::World&, sim::Happening h) {
  if (h == sim::Happening::kArrival) end_approach();
}

// ---- every service call ----

void Watch::called(const sim::World&, const sim::Call& c) {
  const std::string_view n = c.name;
  if (n == "speak" && sim::speech_phrase(c.i(0))) voice(voice_.asked(c.i(0), c.t_us));
  const bool in_return = phase_.in(sim::Routine::kReturn);
  const bool in_avoid = phase_.in(sim::Routine::kAvoid);
  if (in_return && !backoff_amount_ && n == "request_set_runmode" && c.i(0) == RUN_STRAIGHT)
    backoff_amount_ = c[2];
  if (!phase_.in(sim::Routine::kCollection)) return;
  if (n == "wiringPiI2CSetup") collection_light_fd_ = static_cast<int>(c.ret);
  if (!in_return && !in_avoid && n == "request_set_runmode" && c.i(0) == RUN_STRAIGHT)
    approach_speed_ = c.i(1);
  if (await_first_pass_ && n != "sleep") {
    // The first pass of the full-bin loop: past its quit and state tests,
    // a battery reading above bat leads to the send.
    await_first_pass_ = false;
    if (n == "request_get_batt" && c[0] > bat) send_reached_ = 1;
  }
  if (n == "uss_detection" && c.ret == 0) end_wait();
  if (send_reached_ && !send_seen_ && n == "sleep") {
    // The pause right after the send: no time has passed since it, so the
    // flag reads as the notification module found it. A report handed
    // over after the quit key is given up at once, before any connection.
    send_seen_ = true;
    if (quit_flag == 1) ++result.sends_after_quit;
  }
  if (n == "get_infrared") {
    if (!fullness_read_) {
      fullness_read_ = true;
      if (c.i(0) == 1) {
        await_first_pass_ = true;
        in_full_loop_ = true;
        last_not_full_ = w_.now_s();
      }
    } else if (c.i(0) != 1) {
      held_for(Held::kFullForever, w_.now_s() - last_not_full_);
      last_not_full_ = w_.now_s();
    }
  } else if (n == "speak" && c.i(0) == SAY_EXCUSE_ME && in_avoid) {
    avoid_waiting_ = true;
    avoid_wait_since_ = w_.now_s();
  }
}

void Watch::spoken(const sim::World& w, int code, std::int64_t duration_us) {
  voice(voice_.spoken(code, w.now_us(), duration_us));
}

void Watch::voice(const std::string& wrong) {
  if (wrong.empty() || speech_reported_) return;
  violate(Invariant::kSpeech, "%s", wrong.c_str());
  speech_reported_ = true;
}

// ---- after every virtual wait ----

void Watch::waited(sim::World& w, std::int64_t) {
  if (finishing) return;

  const sim::Pose& p = w_.pose();
  const sim::Config& cfg = w_.config();
  const double r = sim::kRobotRadius;
  if (!room_reported_) {
    if (p.x < r - kOverlapCm || p.y < r - kOverlapCm || p.x > cfg.width - r + kOverlapCm ||
        p.y > cfg.height - r + kOverlapCm) {
      violate(Invariant::kRoom, "the robot at %.2f,%.2f overlaps a wall", p.x, p.y);
      room_reported_ = true;
    }
    for (std::size_t i = 0; i < w_.obstacles().size() && !room_reported_; ++i) {
      const sim::Obstacle& o = w_.obstacles()[i];
      if (o.present && std::hypot(o.x - p.x, o.y - p.y) < r + o.radius - kOverlapCm) {
        violate(Invariant::kRoom, "the robot at %.2f,%.2f overlaps obstacle %zu at %.1f,%.1f", p.x,
                p.y, i, o.x, o.y);
        room_reported_ = true;
      }
    }
  }
  voice(voice_.at(w_.now_us()));
  if (quit_flag == 1 && phase_.in(sim::Routine::kSearch)) {
    // The patrol never reads the flag: the controller ends the run.
    w.ask_to_end("quit key");
  }
  if (budget_reached && w.now_s() > kBudgetS + kQuitGraceS && !w.end_asked()) {
    violate(Invariant::kBudget, "no return %.0f s after the quit key: %s", kQuitGraceS,
            phase().c_str());
    w.ask_to_end("quit key");
  }
}

// ---- the budget ----
// The routines' no-limit behaviours, each a stretch of the run: an
// approach answering alarm after alarm, a back-off doing the same, the
// wait for quiet ultrasonic sensors, a full-bin loop reading full. A
// stretch that lasted at least kHeldMinS counts; the longest names the
// class of a run that reaches the budget.
void Watch::held_for(Held h, double seconds) {
  if (seconds >= kHeldMinS && seconds > held_s_) {
    held_ = h;
    held_s_ = seconds;
  }
}
void Watch::end_approach() {
  if (!approach_open_) return;
  approach_open_ = false;
  if (avoids_in_approach_ >= kHeldMinManoeuvres)
    held_for(Held::kApproachBlocked, w_.now_s() - collection_since_);
}
void Watch::end_wait() {
  if (avoid_waiting_) held_for(Held::kWaitQuiet, w_.now_s() - avoid_wait_since_);
  avoid_waiting_ = false;
}
Held Watch::held_at_budget() {
  const double t = w_.now_s();
  if (avoid_waiting_) held_for(Held::kWaitQuiet, t - avoid_wait_since_);
  if (phase_.in(sim::Routine::kReturn) && avoids_in_return_ >= kHeldMinManoeuvres)
    held_for(Held::kBackOffPinned, t - return_since_);
  if (approach_open_ && avoids_in_approach_ >= kHeldMinManoeuvres)
    held_for(Held::kApproachBlocked, t - collection_since_);
  if (phase_.in(sim::Routine::kCollection) && in_full_loop_)
    held_for(Held::kFullForever, t - last_not_full_);
  return held_;
}
std::string Watch::phase() const {
  const double t = w_.now_s();
  std::string out;
  char buf[160];
  if (phase_.in(sim::Routine::kSearch)) out += "patrol search";
  if (phase_.in(sim::Routine::kCollection)) {
    std::snprintf(buf, sizeof buf, "%s for %.0f s (%d manoeuvres)",
                  phase_.arrived() ? "at the target" : "approach", t - collection_since_,
                  avoids_in_approach_);
    out += buf;
  }
  if (phase_.in(sim::Routine::kCollection) && in_full_loop_) {
    std::snprintf(buf, sizeof buf, ", full-bin loop (last not full %.0f s ago)",
                  t - last_not_full_);
    out += buf;
  }
  if (phase_.in(sim::Routine::kReturn)) {
    std::snprintf(buf, sizeof buf, ", return to the route for %.0f s (%d manoeuvres)",
                  t - return_since_, avoids_in_return_);
    out += buf;
  }
  if (phase_.in(sim::Routine::kAvoid)) {
    std::snprintf(buf, sizeof buf, ", avoidance%s",
                  avoid_waiting_ ? " after its announcement" : "");
    out += buf;
  }
  std::snprintf(buf, sizeof buf, " (robot at %.1f,%.1f @%.1f)", w_.pose().x, w_.pose().y,
                w_.pose().heading);
  return out + buf;
}

}  // namespace campaign
