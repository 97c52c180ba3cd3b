/* timer.cpp -- the controller's waiting timer, on the virtual clock.
 *
 * timer2_srd_create starts the wait afresh: trash_timer reads 0 at once and
 * becomes 1 when the waiting time (VisitConfig::wait_time_s, 20 s unless the
 * scenario says otherwise) has run out. Each start replaces the one before,
 * so a timer left running by an earlier visit cannot end a later wait. */
#include <cmath>

#include "common/robot.h"
#include "sim/world/world.h"

namespace {
constexpr double kZero = 0, kOne = 1;  // trash_timer, as a reading

void tell_timer(sim::World& w, const double& value) {
  if (w.observers().hear_reading(sim::Sensor::kTimer))
    w.observers().reading(w, {sim::Sensor::kTimer, &value, 1});
}
}  // namespace

extern "C" {

void timer2_srd_create(void) {
  sim::World& w = sim::world();
  w.call("timer2_srd_create", {});
  sim::VisitState& v = w.visit();
  trash_timer = 0;
  tell_timer(w, kZero);
  v.timer.running = true;
  const std::uint64_t gen = ++v.timer.generation;
  const double wait_s = w.config().visit.wait_time_s;
  sim::tell(w, "timer: waiting %.1f s", wait_s);
  w.after(static_cast<std::int64_t>(std::llround(wait_s * 1e6)), [gen](sim::World& world) {
    sim::WaitTimer& t = world.visit().timer;
    if (!t.running || t.generation != gen) return;
    t.running = false;
    trash_timer = 1;
    tell_timer(world, kOne);
    sim::VisitRecord& r = world.visit().record;
    const sim::Pose& p = world.pose();
    const bool waiting =
        r.stayed && p.x == r.stay_x && p.y == r.stay_y && p.heading == r.stay_heading;
    if (waiting) r.timer_expired = true;
    // The foot exit leaves the timer running: it may run out on the way.
    sim::tell(world, waiting ? "timer: waiting time ran out"
                             : "timer: the waiting time of a visit left behind ran out");
  });
}

void timer2_cancel(void) {
  sim::World& w = sim::world();
  w.call("timer2_cancel", {});
  sim::WaitTimer& t = w.visit().timer;
  if (t.running) {
    w.visit().record.timer_cancelled = true;
    sim::tell(w, "timer: cancelled");
  }
  t.running = false;
  ++t.generation;
}

void clear_trash_timer(void) {
  sim::World& w = sim::world();
  w.call("clear_trash_timer", {});
  trash_timer = 0;
  tell_timer(w, kZero);
}

}  // extern "C"
