/* observer.h -- what a simulated run announces, and whoever listens.
 *
 * The world and the controller stand-in are the only ones who know what
 * happens in a run: the world the time, the drive, the room and the bin; the
 * controller the visits, the routines it calls (and, through link-time
 * wraps, the two the collection calls), the routines' service calls and the
 * readings those return. They announce each of these once, here, and every
 * part that watches a run listens: the pictures' recording, the narration on
 * stderr, the campaign's invariants, a real-time pace, the quit key's watch.
 * None of them is called from the model by name, and a run without
 * listeners pays a loop over an empty list.
 *
 * Listeners hear in the order they were added; the world's own phase tracker
 * (phase.h) comes first, so that every listener reads the phase it has just
 * been told about. A listener must not add or remove listeners while it is
 * being told something.
 */
#ifndef BINBOT_SIM_OBSERVER_H
#define BINBOT_SIM_OBSERVER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "sim/trace/call.h"

namespace sim {

class World;

// The routines that the controller calls, and the two that the collection
// calls in turn.
enum class Routine : std::uint8_t { kSearch, kCollection, kAvoid, kReturn };
constexpr int kRoutines = 4;
const char* routine_name(Routine r);

// What became of a visit, as the controller tells it from the flags and
// from what its services saw.
enum class Outcome {
  kCollected,  // rubbish in, lid closed, bin not full
  kFull,       // rubbish in, the bin read full and was emptied
  kNobody,     // the waiting time ran out
  kFoot,       // a foot stood in front of the robot
  kBrokenOff,  // the controller cleared state
  kLost,       // the target left the view during the approach
  kQuit,
  kBattery,
  // The world's own ends of a run, in the middle of a visit: the robot can
  // do nothing useful any more (World::ask_to_end).
  kFlat,         // the battery went flat: the drive is dead
  kNothingLeft,  // no item it can reach, and no place for one that ever could be
};
constexpr int kOutcomes = 10;
// "collected", "nobody came", ...
const char* outcome_name(Outcome o);

// A reading that a routine got from a service, with the values it got:
// those of the service call, and its result where that is the reading.
enum class Sensor : std::uint8_t {
  kBattery,        // volts
  kLight,          // the light sensor's channel-0 count, as the bus read it (the result)
  kFrontCamera,    // column, row, size measure
  kRearCamera,     // column, row, size measure
  kUltrasonic,     // front, back, left, right (cm), the alarm code (the result)
  kFrontDistance,  // the front ultrasonic distance alone, cm (the result)
  kSwitches,       // the eight contact switches, 0 while in contact
  kInfrared,       // 1: the bin reads full
  kTimer,          // trash_timer as the waiting timer leaves it (no call)
  kRunMode,        // the drive's run mode, speed and distance of the current run
};
constexpr int kSensors = 10;
// The bit of a sensor in Observer::sensors().
constexpr unsigned sensor_bit(Sensor s) { return 1u << static_cast<unsigned>(s); }
constexpr unsigned kAllSensors = (1u << kSensors) - 1;
// The values are the announcer's: valid while the reading is told.
struct Reading {
  Sensor sensor = Sensor::kBattery;
  const double* v = nullptr;
  std::size_t n = 0;
  double operator[](std::size_t i) const { return i < n ? v[i] : 0.0; }
};

// What happens at the robot and its bin that the controller or the world
// sees come about.
enum class Happening : std::uint8_t {
  kArrival,       // the robot stops in front of the target (set_stay(1))
  kLidOpen,       // the person opens the lid
  kLidShut,       // and closes it
  kRubbishIn,     // the person drops the rubbish in: the bin fills
  kBinFull,       // the fullness test of a visit reads full
  kEmptied,       // the person empties the bin
  kNotification,  // the full-bin report goes to the notification module
};

// The announcements that come by the million in a long run (every service
// call, every wait, the readings of each sensor) or cost a formatting (the
// story's lines): a listener hears them only when it says so, so that a run
// pays for them only while someone listens. Every other announcement goes
// to every listener.
enum Hears : unsigned {
  kHearsCalls = 1,
  kHearsWaits = 4,
  kHearsStory = 8,
};

class Observer {
 public:
  virtual ~Observer() = default;
  // Which of the announcements above this listener hears, and the readings
  // of which sensors (sensor_bit): read once, when it is added.
  virtual unsigned hears() const { return 0; }
  virtual unsigned sensors() const { return 0; }

  // ---- the controller's ----
  virtual void visit_begins(const World&, int /*visit*/) {}
  virtual void visit_ends(const World&, int /*visit*/, Outcome) {}
  // arg: the avoid code of the avoidance manoeuvre; 0 for the others.
  virtual void routine_entered(const World&, Routine, int /*arg*/) {}
  virtual void routine_left(const World&, Routine, int /*result*/) {}
  // A routine's own run request, before the drive takes it.
  virtual void drive_requested(const World&, int /*mode*/, int /*speed*/, int /*amount*/) {}
  virtual void called(const World&, const Call&) {}
  virtual void reading(const World&, const Reading&) {}
  virtual void happened(const World&, Happening) {}
  // The loudspeaker begins announcement code, which takes duration_us.
  virtual void spoken(const World&, int /*code*/, std::int64_t /*duration_us*/) {}

  // ---- the world's ----
  // After a drive request has been taken or the pose was set.
  virtual void drive_changed(const World&) {}
  // After every wait of the routines' thread, us long: a listener may end
  // the run from here.
  virtual void waited(World&, std::int64_t /*us*/) {}
  // At the end of the wait in which the run was asked to end
  // (World::ask_to_end), once: the controller ends it here.
  virtual void end_asked(World&, const char* /*why*/) {}
  virtual void item_added(const World&, std::size_t /*index*/) {}
  virtual void item_taken(const World&, std::size_t /*index*/) {}
  // Obstacle index is in the room from from_us on (now, if that has passed).
  virtual void obstacle_placed(const World&, std::size_t /*index*/, std::int64_t /*from_us*/) {}
  virtual void obstacle_appeared(const World&, std::size_t /*index*/) {}
  virtual void obstacle_removed(const World&, std::size_t /*index*/) {}
  // A line of the run's story, in words (tell()).
  virtual void told(const World&, std::string_view /*line*/) {}
};

// The listeners of one world, and the announcements to all of them.
class Observers {
 public:
  Observers() = default;
  Observers(const Observers&) = delete;
  Observers& operator=(const Observers&) = delete;

  // o hears from now on, after those added before; the caller keeps it
  // alive until it is removed or the world is gone.
  void add(Observer* o);
  void remove(Observer* o);
  // Added, and kept alive by the world.
  Observer& adopt(std::unique_ptr<Observer> o);
  // A listener of one thing, for a test or a small program.
  void after_waits(std::function<void(World&)> fn);
  void on_calls(std::function<void(const Call&)> fn);

  bool hear_calls() const { return (heard_ & kHearsCalls) != 0; }
  bool hear_reading(Sensor s) const { return (heard_sensors_ & sensor_bit(s)) != 0; }
  // A call of sensor s: heard as a call or as a reading.
  bool hear_call(Sensor s) const {
    return ((heard_ & kHearsCalls) | (heard_sensors_ & sensor_bit(s))) != 0;
  }
  bool hear_story() const { return (heard_ & kHearsStory) != 0; }

  void visit_begins(const World& w, int visit) {
    for (Observer* o : list_) o->visit_begins(w, visit);
  }
  void visit_ends(const World& w, int visit, Outcome out) {
    for (Observer* o : list_) o->visit_ends(w, visit, out);
  }
  void routine_entered(const World& w, Routine r, int arg) {
    for (Observer* o : list_) o->routine_entered(w, r, arg);
  }
  void routine_left(const World& w, Routine r, int result) {
    for (Observer* o : list_) o->routine_left(w, r, result);
  }
  // run() announced as routine r, entered with arg and left with what it
  // returns.
  template <class Run>
  int around_routine(const World& w, Routine r, int arg, Run run) {
    routine_entered(w, r, arg);
    const int ret = run();
    routine_left(w, r, ret);
    return ret;
  }
  void drive_requested(const World& w, int mode, int speed, int amount) {
    for (Observer* o : list_) o->drive_requested(w, mode, speed, amount);
  }
  void called(const World& w, const Call& c) {
    for (Observer* o : callers_) o->called(w, c);
  }
  // Announced only while hear_reading(), so that no reading is made for
  // nobody.
  void reading(const World& w, const Reading& r) {
    for (Observer* o : readers_[static_cast<std::size_t>(r.sensor)]) o->reading(w, r);
  }
  void happened(const World& w, Happening h) {
    for (Observer* o : list_) o->happened(w, h);
  }
  void spoken(const World& w, int code, std::int64_t duration_us) {
    for (Observer* o : list_) o->spoken(w, code, duration_us);
  }
  void drive_changed(const World& w) {
    for (Observer* o : list_) o->drive_changed(w);
  }
  void waited(World& w, std::int64_t us) {
    for (Observer* o : waiters_) o->waited(w, us);
  }
  void end_asked(World& w, const char* why) {
    for (Observer* o : list_) o->end_asked(w, why);
  }
  void item_added(const World& w, std::size_t i) {
    for (Observer* o : list_) o->item_added(w, i);
  }
  void item_taken(const World& w, std::size_t i) {
    for (Observer* o : list_) o->item_taken(w, i);
  }
  void obstacle_placed(const World& w, std::size_t i, std::int64_t from_us) {
    for (Observer* o : list_) o->obstacle_placed(w, i, from_us);
  }
  void obstacle_appeared(const World& w, std::size_t i) {
    for (Observer* o : list_) o->obstacle_appeared(w, i);
  }
  void obstacle_removed(const World& w, std::size_t i) {
    for (Observer* o : list_) o->obstacle_removed(w, i);
  }
  void told(const World& w, std::string_view line) {
    for (Observer* o : tellers_) o->told(w, line);
  }

 private:
  std::vector<Observer*> list_;
  // Those of list_ that hear calls, waits, the story, each sensor's
  // readings; and which of those any of them hears.
  std::vector<Observer*> callers_, waiters_, tellers_;
  std::array<std::vector<Observer*>, kSensors> readers_;
  unsigned heard_ = 0, heard_sensors_ = 0;
  std::vector<std::unique_ptr<Observer>> owned_;
};

// printf-style: a line of the run's story, told to the listeners (the
// narration prints it on stderr, stamped with the time and the pose).
// Nothing is formatted while nobody listens.
void tell(const World& w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sim

#endif
