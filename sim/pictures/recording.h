/* recording.h -- what a run leaves behind for its pictures: the drive's own
 * timeline of poses, the items and obstacles with the times they were there,
 * the events of each visit, and the routines' log lines with their virtual
 * times.
 *
 * A world records only while a Recording listens to it (World::observers);
 * it hears what the world and the controller announce (a drive request, a
 * stop at a target, the lid, an alarm) and takes what the robot was doing
 * from the world's phase tracker, so a run without pictures pays nothing
 * for them.
 *
 * The pose timeline is a list of keyframes, one per change of the drive
 * (request, stop) or of what the robot is doing. Between two keyframes the
 * drive moves the robot from the first pose toward the second at the rate of
 * the motion in progress and then rests there: a straight run that a wall
 * cuts short, or a turn that ends before the next request, is still exact.
 * Headings in keyframes are unwrapped (a turn past 360 keeps counting), so
 * that the poses in between are plain linear interpolations.
 */
#ifndef BINBOT_SIM_RECORDING_H
#define BINBOT_SIM_RECORDING_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/pictures/signal.h"
#include "sim/world/world.h"

namespace sim {

// Activity: what the robot is doing (sim/world/phase.h), the colour of its
// path in the pictures.
const char* activity_name(Activity a);
// One word for the activity, fit for a class name in a drawing.
const char* activity_slug(Activity a);

struct Keyframe {
  std::int64_t t_us = 0;
  double x = 0, y = 0, heading = 0;  // heading unwrapped, degrees
  int mode = 0;                      // drive run mode from here on
  double rate = 0;                   // cm/s (straight) or deg/s (turn), over the floor
  Activity activity = Activity::kIdle;
};

enum class EventKind : std::uint8_t {
  kVisit,      // a visit begins (the patrol search is called)
  kSeen,       // a camera reports the red target
  kOutOfView,  // a camera no longer reports it
  kArrival,    // the robot stops in front of the target
  kTaken,      // the person picks the red rubbish up
  kLidOpen,
  kLidShut,
  kBinFull,       // the fullness test reads full
  kEmptied,       // the person empties the bin
  kNotification,  // the full-bin report handed to the notification module
  kAlarm,         // a contact or ultrasonic alarm starts the avoidance manoeuvre
  kOutcome,       // how a visit ended
  kQuit,          // the quit key ends the run
};
constexpr int kEventKinds = 13;
const char* event_kind_name(EventKind k);

struct Event {
  std::int64_t t_us = 0;
  EventKind kind = EventKind::kVisit;
  double x = 0, y = 0;  // where the robot was
  int visit = 0;        // 1-based; 0 before the first visit
  std::string text;     // what happened, in a few words
};

// A red item on the floor. taken_us < 0: still there at the end of the run;
// lost_visit > 0: that visit's approach lost sight of it.
struct ItemTrack {
  double x = 0, y = 0, radius = 0;
  std::int64_t from_us = 0;
  std::int64_t taken_us = -1;
  int lost_visit = 0;
};

// An obstacle; until_us < 0: there to the end of the run.
struct ObstacleTrack {
  double x = 0, y = 0, radius = 0;
  std::int64_t from_us = 0;
  std::int64_t until_us = -1;
};

// An announcement the loudspeaker began.
struct SaidLine {
  std::int64_t t_us = 0;
  int code = 0;
  std::int64_t duration_us = 0;
};

// One line of the routines' log (its line end left off), stamped with the
// virtual time at which its first character was written.
struct LogLine {
  std::int64_t t_us = 0;
  std::string text;
};

// What the routines read from the services, and the robot's state, over
// the run: what the page's state panel and plots show (signal.h).
struct Readings {
  Signal battery{1};     // hundredths of a volt
  Signal run{3};         // run mode, speed, distance of the current run
  Signal front{3};       // the front camera's column, row, size measure
  Signal rear{3};        // the rear camera's
  Signal ultrasonic{4};  // front, rear, left, right distance, cm (the front from either call)
  Signal switches{1};    // the eight contact switches' values as bits, switch 1 the lowest
  Signal infrared{1};    // 1: the bin reads full
  Signal light{1};       // light_get's level (the count times 2); -1: the read failed
  Signal timer{1};       // trash_timer
  Signal light_ref{1};   // the visit's reference: the first level read after the stop; -1 none
  Signal ratio_ref{1};   // the size measure of the approach's last look, at the stop; -1 none
  Signal lid{1};         // 1 open
  Signal fill{1};        // the bin's fill, percent
  Signal routine{1};     // the innermost routine running: 0 none, else 1 + Routine
};

class Recording final : public Observer {
 public:
  // Starts with the world as it is: the room, the robot's pose, the items
  // and obstacles already in it.
  explicit Recording(const World& w);

  // ---- what it hears ----
  unsigned sensors() const override { return kAllSensors; }
  void visit_begins(const World& w, int visit) override;
  void visit_ends(const World& w, int visit, Outcome o) override;
  void routine_entered(const World& w, Routine r, int arg) override;
  void routine_left(const World& w, Routine r, int result) override;
  void reading(const World& w, const Reading& r) override;
  void happened(const World& w, Happening h) override;
  void drive_changed(const World& w) override;
  void item_added(const World& w, std::size_t index) override;
  void item_taken(const World& w, std::size_t index) override;
  void obstacle_placed(const World& w, std::size_t index, std::int64_t from_us) override;
  void obstacle_appeared(const World& w, std::size_t index) override;
  void obstacle_removed(const World& w, std::size_t index) override;
  void spoken(const World& w, int code, std::int64_t duration_us) override;

  // ---- what its program adds ----
  void event(const World& w, EventKind k, std::string text);
  void log_line(std::int64_t t_us, std::string_view text);
  // The last keyframe, at the end of the run.
  void finish(const World& w);

  // ---- what the pictures read ----
  double width() const { return width_; }
  double height() const { return height_; }
  std::uint64_t seed() const { return seed_; }
  std::int64_t end_us() const { return end_us_; }
  int visits() const { return visit_; }
  const std::vector<Keyframe>& keyframes() const { return keyframes_; }
  const std::vector<Event>& events() const { return events_; }
  const std::vector<ItemTrack>& items() const { return items_; }
  const std::vector<ObstacleTrack>& obstacles() const { return obstacles_; }
  const std::vector<LogLine>& log() const { return log_; }
  const std::vector<SaidLine>& said() const { return said_; }
  const Readings& readings() const { return readings_; }
  // The pose at virtual time t_us, from the keyframes (heading in [0, 360)).
  Pose pose_at(std::int64_t t_us) const;
  Activity activity_at(std::int64_t t_us) const;

 private:
  void add_keyframe(const World& w);
  // Marks the present item nearest the robot as lost by the current visit.
  void target_lost(const World& w);

  double width_ = 0, height_ = 0;
  std::uint64_t seed_ = 0;
  std::int64_t end_us_ = 0;
  int visit_ = 0;
  int last_amount_ = 0;            // of the last turn request: its sign unwraps the heading
  bool seen_[2] = {false, false};  // a target in view of the front, the rear camera
  std::vector<Keyframe> keyframes_;
  std::vector<Event> events_;
  std::vector<ItemTrack> items_;
  std::vector<ObstacleTrack> obstacles_;
  std::vector<LogLine> log_;
  std::vector<SaidLine> said_;
  Readings readings_;
  std::vector<Routine> routines_;  // running, the innermost last
  int last_front_ratio_ = 0;
  int light_refs_left_ = 0;  // readings after a stop that may still give the reference
};

// Pose between two keyframes: what both pictures draw (the page does the
// same in its script).
Pose interpolate(const Keyframe& a, const Keyframe& b, std::int64_t t_us);

}  // namespace sim

#endif
