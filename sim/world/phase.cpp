/* phase.cpp -- the phase tracker: routines from the controller, activities
 * from the drive's requests within them. */
#include "sim/world/phase.h"

#include "common/robot_protocol.h"
#include "sim/world/world.h"

namespace sim {

void PhaseTracker::routine_entered(const World&, Routine r, int arg) {
  ++depth_[static_cast<std::size_t>(r)];
  switch (r) {
    case Routine::kSearch:
      activity_ = Activity::kPatrol;
      break;
    case Routine::kCollection:
      activity_ = Activity::kApproach;
      arrived_ = false;
      break;
    case Routine::kAvoid:
      if (avoid_step_ == 0) {
        avoid_step_ = 1;
        avoid_code_ = arg;
      }
      break;
    case Routine::kReturn:
      break;
  }
}

void PhaseTracker::routine_left(const World&, Routine r, int) {
  --depth_[static_cast<std::size_t>(r)];
  if (r == Routine::kAvoid && avoid_step_ == 1) avoid_step_ = 0;  // it never moved
  if (r == Routine::kCollection) {
    // A manoeuvre that quit or a low battery cut short ends with the call.
    activity_ = Activity::kIdle;
    avoid_step_ = 0;
    arrived_ = false;
  }
}

void PhaseTracker::happened(const World&, Happening h) {
  if (h != Happening::kArrival) return;
  arrived_ = true;
  activity_ = Activity::kWaiting;
}

void PhaseTracker::drive_changed(const World& w) {
  alarm_ = 0;
  if (!in(Routine::kCollection)) return;
  const Drive& d = w.drive();
  switch (avoid_step_) {
    case 1:
      if (d.mode != RUN_STRAIGHT) return;
      // The evasive run: away from the alarm.
      before_avoid_ = activity_;
      activity_ = Activity::kAvoid;
      alarm_ = avoid_code_ == 2 ? 2 : 1;
      avoid_step_ = 2;
      return;
    case 2:
      if (d.mode == RUN_STRAIGHT) avoid_step_ = 3;  // the run back to where the alarm came
      return;
    case 3:
      if (d.mode != RUN_STOP) return;
      activity_ = before_avoid_;
      avoid_step_ = 0;
      return;
    default:
      break;
  }
  if (d.mode == RUN_TURN)
    activity_ = Activity::kFinalTurn;
  else if (d.mode == RUN_STRAIGHT)
    activity_ = in(Routine::kReturn) ? Activity::kBackOff : Activity::kApproach;
}

}  // namespace sim
