/* phase.h -- which routine runs and what the robot is doing, from what the
 * run announces: the one account of it that the pictures, the campaign and
 * the planted faults of its tests all read.
 *
 * The routines are known from the controller's announcements (the loop for
 * the two it calls, link-time wraps for the avoidance manoeuvre and the
 * return to the route). Within them the drive's requests tell the activity:
 * the collection drives out on its approach; a return backs off, then
 * turns; an avoidance manoeuvre begins with its evasive run (the alarm it
 * answers) and ends with the stop after its run back, which brings the
 * robot back to the activity it interrupted.
 */
#ifndef BINBOT_SIM_PHASE_H
#define BINBOT_SIM_PHASE_H

#include <array>
#include <cstdint>

#include "sim/world/observer.h"

namespace sim {

// What the robot is doing: the colour of its path in the pictures.
enum class Activity : std::uint8_t {
  kIdle,       // before the first routine, between visits
  kPatrol,     // the patrol search, its turn toward the target included
  kApproach,   // driving up to the target
  kWaiting,    // stopped at the target
  kBackOff,    // backing out to the route
  kFinalTurn,  // turning back to the former heading
  kAvoid,      // the avoidance manoeuvre after an alarm
};
constexpr int kActivities = 7;

class PhaseTracker final : public Observer {
 public:
  // The routine is running (entered and not yet left).
  bool in(Routine r) const { return depth_[static_cast<std::size_t>(r)] > 0; }
  // The collection in progress has stopped at its target.
  bool arrived() const { return arrived_; }
  Activity activity() const { return activity_; }
  // The avoid code (1 front, 2 rear) of the manoeuvre whose evasive run the
  // last drive change began; 0 when it began none.
  int alarm() const { return alarm_; }

  void routine_entered(const World&, Routine r, int arg) override;
  void routine_left(const World&, Routine r, int result) override;
  void happened(const World&, Happening h) override;
  void drive_changed(const World& w) override;

 private:
  std::array<int, kRoutines> depth_{};
  bool arrived_ = false;
  Activity activity_ = Activity::kIdle;
  Activity before_avoid_ = Activity::kIdle;
  // The manoeuvre: 0 none, 1 armed (entered, not yet moving), 2 its evasive
  // run, 3 its run back.
  int avoid_step_ = 0;
  int avoid_code_ = 0;
  int alarm_ = 0;
};

}  // namespace sim

#endif
