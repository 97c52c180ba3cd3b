/* world.h -- the simulated robot controller's world: a room seen from above,
 * the robot in it, red targets and obstacles, all on a virtual clock.
 *
 * Nothing here moves by itself: time passes only when the routines wait
 * (through the clock seam), and then the drive, the scheduled events and the
 * other parts of the world advance by exactly that much. The same Config
 * gives the same run, call for call.
 *
 * Frame and units: x to the right, y up, in cm; headings in degrees,
 * counter-clockwise from +x. Straight-run speed in cm/s, turn speed in deg/s.
 */
#ifndef BINBOT_SIM_WORLD_H
#define BINBOT_SIM_WORLD_H

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "common/robot_protocol.h"
#include "sim/trace/trace.h"
#include "sim/world/i2c_bus.h"
#include "sim/world/observer.h"
#include "sim/world/outlook.h"
#include "sim/world/phase.h"
#include "sim/world/visit.h"

namespace sim {

constexpr double kRobotRadius = 20.0;  // cm
constexpr double kContactGap = 0.5;    // cm: closer than this is contact
// The cameras' image as the routines take it (common/robot_protocol.h).
constexpr int kImageWidth = CAMERA_COLUMNS;  // columns, the middle one on the axis
constexpr int kImageHeight = 240;
constexpr double kFieldOfView = CAMERA_FIELD_OF_VIEW_DEG;  // degrees, across the width
constexpr int kCameraFps = 30;                             // frames a virtual second, each camera
// Below this the battery cannot drive the wheels: a motion in progress stops
// where it is and no request moves the robot again. It lies below the
// routines' own low limit of 2.5 V, which only the routines that read the
// battery heed (the patrol reads none).
constexpr double kDriveCutoffVolts = 2.0;

struct Pose {
  double x = 0, y = 0, heading = 0;
};

struct Target {  // a red item on the floor
  double x = 0, y = 0, radius = 10;
  bool present = true;
};

struct Obstacle {  // a round obstacle: a bin, a chair leg, a person's legs
  double x = 0, y = 0, radius = 15;
  bool present = true;
  std::int64_t until_us = -1;  // taken away then (place_obstacle); never if negative
};

// The bin on the robot: its lid (the light sensor inside sees it open) and
// how full it is (the infrared sensor tells when it is full).
struct Bin {
  bool lid_open = false;
  double fill = 0;              // 0 empty .. 1 full
  bool infrared_stuck = false;  // the infrared sensor reads full whatever the fill
};

struct CameraReport {
  int x = kImageWidth / 2;  // nothing in view reads as centred, row 0, size 0
  int y = 0;
  int ratio = 0;
};

// Where a target appears to a camera, on the report's 320x240 scale: the
// one projection both camera modes use. The column is linear in the bearing
// over the 60-degree field (160 on the axis, growing clockwise), the centre
// sits at row 120 + 1350/d for a centre distance of d cm (row 150 at 45 cm),
// and the disc is as large as a pinhole camera shows it.
struct Projection {
  double bearing = 0;   // degrees, positive clockwise of the camera's axis
  double distance = 0;  // cm, centre to centre
  double column = 0, row = 0;
  double radius_px = 0;
  double area_px() const;
};
// Nothing for a target under the robot (its centre within the robot's rim)
// or behind the camera.
std::optional<Projection> project(const Pose& p, const Target& t, bool rear);

// What a camera controller measures of the red: the centroid and the area in
// pixels of the report's scale. The report rounds the centroid and gives the
// area in hundreds of pixels; under 100 pixels reads as nothing in view.
struct RedMeasure {
  double column = kImageWidth / 2.0, row = 0, area_px = 0;
};
CameraReport to_report(const RedMeasure& m);

// The frame-to-frame noise of a real camera, laid over the measure of either
// camera mode: the blob's rim pixels flicker in and out (an area noise of
// rim_px times the square root of its perimeter in pixels: of the rim's
// pixels, those whose share of red lies within the sensor's noise of the
// colour bounds, a few percent, flip at random) and the centroid wanders by
// centroid_px (standard deviations). Drawn afresh for each frame
// from the seed, the camera and the frame's number, so a run stays the same
// for the same seed whatever polls it.
struct CameraNoise {
  bool on = false;
  double rim_px = 0.15;
  double centroid_px = 0.25;
};

// The small errors of a real drive: each straight run covers its distance
// times (1 + e), each turn its angle times (1 + e'), with e and e' drawn per
// request (standard deviations below, cut at three); and a motion cut short
// by a new request does not stop dead but coasts on while it brakes, for
// brake_s at half its speed (4 cm from 40 cm/s, 2 degrees from 20 deg/s).
// The drive controller's own count (the distance read back, the end of the
// motion) knows nothing of them: it measures the wheels while they drive,
// not the floor.
struct DriveError {
  bool on = false;
  double straight = 0.01;
  double turn = 0.015;
  double brake_s = 0.2;
};

// How often each camera was searched, per camera mode: frames searched for
// red, frames that were the same as the camera's last one (its report kept),
// and frames in which no red could be in view (nothing to draw or search).
struct CameraStats {
  std::uint64_t searched = 0, reused = 0, empty = 0;
};

// The ultrasonic sensors' report (sim/world/sensors.h): distances in cm from the
// robot's rim, and the alarm code that uss_detection returns.
struct UltrasonicReport {
  int front = 0, back = 0, left = 0, right = 0;
  int code = 0;  // 0 none, 1 front, 2 rear
};

// The eight contact switches, 0 while in contact: four front, four rear.
using SwitchReport = std::array<int, 8>;

// geometric: the report computed from the target's bearing and distance;
// rendered: a frame drawn and the target found in it by the robot's own
// detection (sim/world/render_camera.h).
enum class CameraMode { kGeometric, kRendered };

// A rendered camera's last frame: its number on the virtual clock, its
// report, and the pixel buffer kept from frame to frame.
struct CameraFrame {
  std::int64_t index = -1;
  CameraReport report;
  RedMeasure measure;         // of the target the detection found, before the noise
  std::vector<double> discs;  // what the last searched frame drew: column, row, radius
  std::vector<unsigned char> pixels;
};

// The drive controller: one motion at a time, replaced by each request.
struct Drive {
  int mode = 0;          // 0 idle, 1 straight, 2 turn
  int speed = 0;         // requested speed of the motion in progress
  int amount = 0;        // requested signed distance or angle
  double done = 0;       // magnitude covered so far by the current motion
  int last_mode = 0;     // kind of the last motion (for the distance read-back)
  double stalled_s = 0;  // time the current straight run has been blocked
};

struct Config {
  std::uint64_t seed = 1;
  double width = 600, height = 400;  // the room, cm
  std::optional<Pose> start;         // unset: a seeded random start
  std::vector<Target> targets;       // empty: one target at a seeded place
  std::vector<Obstacle> obstacles;
  double battery_volts = 7.4;
  double battery_drain_per_hour = 0.3;  // volts
  // A blocked straight run ends after this: longer than the slowest polling
  // routine (the back-off looks every 2 s), so a routine that watches the
  // switches always sees the contact before the drive gives up.
  double stall_timeout_s = 3.0;
  bool trace = true;  // keep every call in memory
  // What a program adds to the world (sim/program): the narration on
  // stderr, and the pace against the wall clock.
  bool narrate = false;             // tell on stderr what the robot does and sees
  double realtime = 0;              // >0: virtual seconds per wall second
  std::int64_t epoch = 1767225600;  // clock_time() at virtual time 0
  CameraMode camera_mode = CameraMode::kGeometric;
  // Off here, so that a test world reads exact: binbot-sim switches them on.
  CameraNoise camera_noise;
  DriveError drive_error;
  VisitConfig visit;  // the person, the bin, the waiting timer
};

class World {
 public:
  explicit World(const Config& cfg);
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  const Config& config() const { return cfg_; }
  Trace& trace() { return trace_; }
  const Trace& trace() const { return trace_; }
  std::mt19937_64& rng() { return rng_; }

  // ---- what the run announces (sim/world/observer.h) ----
  // Who listens is no part of the world's state: a const world is told
  // about too.
  Observers& observers() const { return observers_; }
  const PhaseTracker& phase() const { return phase_; }
  // A service call of the routines, as the controller answers it (values
  // are those written back for out-parameters): kept in the trace, and told
  // to the listeners that want calls.
  [[gnu::always_inline]] void call(std::string_view name, std::initializer_list<double> values,
                                   double ret = 0) {
    trace_.record(now_us_, name, values, ret);
    if (observers_.hear_calls()) [[unlikely]]
      tell_call(nullptr, name, values, ret);
  }
  // The same for a call that returns a reading of sensor s: told to the
  // listeners of readings too (one test for both while nobody listens).
  [[gnu::always_inline]] void call(Sensor s, std::string_view name,
                                   std::initializer_list<double> values, double ret = 0) {
    trace_.record(now_us_, name, values, ret);
    if (observers_.hear_call(s)) [[unlikely]]
      tell_call(&s, name, values, ret);
  }
  // Asks the controller to end the run at the end of the wait in progress
  // (the routine in progress cannot be returned from: the controller's loop
  // ends the program there, told by Observer::end_asked). `as` is what the
  // visit in progress counts as; the world asks with its own outcomes (a
  // flat battery, nothing left to collect). The first reason given stays.
  void ask_to_end(const char* why, Outcome as = Outcome::kQuit);
  // The reason, or null while nobody has asked.
  const char* end_asked() const { return end_asked_; }
  // What the visit in progress counts as, and what the robot was doing when
  // the end was asked for.
  Outcome end_outcome() const { return end_outcome_; }
  Activity end_activity() const { return end_activity_; }

  // ---- time ----
  std::int64_t now_us() const { return now_us_; }
  double now_s() const { return static_cast<double>(now_us_) * 1e-6; }
  // Let virtual time pass, the events due on the way run at their times;
  // then the listeners hear of the wait.
  void wait(std::int64_t us);
  // Run fn when virtual time reaches t_us (events at one time run in the
  // order they were scheduled).
  void at(std::int64_t t_us, std::function<void(World&)> fn);
  void after(std::int64_t us, std::function<void(World&)> fn) { at(now_us_ + us, std::move(fn)); }

  // ---- the robot and its drive ----
  const Pose& pose() const { return pose_; }
  void set_pose(const Pose& p);
  const Drive& drive() const { return drive_; }
  // Floor per wheel distance of the current motion (1 without drive errors).
  double drive_scale() const { return drive_scale_; }
  void request(int mode, int speed, int amount);
  // Run mode, speed and signed distance as the drive controller reports them.
  void readback(int* mode, int* speed, int* distance) const;
  double odometer_cm() const { return odometer_; }

  // ---- the room ----
  // Every red item the run has had, taken ones too (present false).
  std::vector<Target>& targets() { return targets_; }
  const std::vector<Target>& targets() const { return targets_; }
  // The indices of the items still in the room: those not taken with
  // take_target (an item made not present by hand stays listed, and is
  // skipped where present is false). The cameras and the person look only
  // at these, so a long run costs no more per poll than a short one.
  const std::vector<std::size_t>& in_room() const;
  // The person takes item i out of the room.
  void take_target(std::size_t i);
  std::vector<Obstacle>& obstacles() { return obstacles_; }
  const std::vector<Obstacle>& obstacles() const { return obstacles_; }
  // How far the robot can move along world direction deg before it touches
  // a wall or an obstacle.
  double free_distance(double direction_deg) const;
  double free_distance(double ux, double uy) const;  // along a unit vector
  // Distance from the robot's rim to the nearest wall or obstacle along a
  // ray in world direction deg.
  double ray_distance(double direction_deg) const;
  double ray_distance(double ux, double uy) const;  // along a unit vector

  // ---- cameras ----
  CameraReport camera(bool rear) const;
  // Tests may script what a camera reports instead of the geometry.
  std::function<CameraReport(const World&, bool rear)> camera_script;
  // The camera (rear or front) sees nothing from from_us until until_us
  // (never ending if negative): a dropout, or with several short windows a
  // flicker. Its polls then read nothing in view, whatever is in front of it.
  void blind_camera(bool rear, std::int64_t from_us, std::int64_t until_us);
  // The noise of frame `index` of a camera: column, row and area offsets
  // for a measured area of area_px (all 0 while the noise is off).
  RedMeasure camera_noise(bool rear, std::int64_t index, double area_px) const;
  const CameraStats& camera_stats() const { return camera_stats_; }
  CameraStats& camera_stats() { return camera_stats_; }

  // ---- obstacle sensors (sim/world/sensors.h) ----
  // Tests may script what the ultrasonic sensors and the contact switches
  // report instead of the geometry.
  std::function<UltrasonicReport(const World&)> uss_script;
  std::function<SwitchReport(const World&)> switch_script;
  // The ultrasonic readings of the geometry, kept while neither the robot
  // nor an obstacle has moved (a robot waiting at a target polls them
  // thousands of times a second).
  struct UltrasonicMemo {
    bool valid = false;
    Pose pose;
    std::vector<Obstacle> obstacles;
    UltrasonicReport report;
  };
  UltrasonicMemo& ultrasonic_memo() const { return uss_memo_; }

  // ---- the bin ----
  Bin& bin() { return bin_; }
  const Bin& bin() const { return bin_; }
  // The light sensor inside it, on the simulated I2C bus.
  LightSensor& light_sensor() { return light_sensor_; }

  // ---- the visit: waiting timer, speech, the person (sim/world/visit.h) ----
  VisitState& visit() { return visit_; }
  const VisitState& visit() const { return visit_; }

  // ---- the room's outlook: items waiting for a place, the dead end ----
  Outlook& outlook() { return outlook_; }
  const Outlook& outlook() const { return outlook_; }

  // ---- battery ----
  double battery() const;
  // The battery reads `volts` from now on and drains from there.
  void set_battery(double volts);
  // It has reached kDriveCutoffVolts: the drive is dead, and the world has
  // asked to end the run.
  bool battery_flat() const { return flat_; }
  // When it reaches the cut-off at its present drain: INT64_MAX if never.
  std::int64_t flat_at_us() const { return flat_at_us_; }

 private:
  void step(double dt_s);  // advance the drive by dt without events
  double battery_at(std::int64_t us) const;
  void schedule_flat();
  void go_flat();
  void run_events_due();
  void tell_call(const Sensor* s, std::string_view name, std::initializer_list<double> values,
                 double ret);
  CameraReport geometric_camera(bool rear) const;
  bool blind(bool rear) const;

  Config cfg_;
  std::mt19937_64 rng_;
  std::int64_t now_us_ = 0;
  std::multimap<std::int64_t, std::function<void(World&)>> events_;
  Pose pose_;
  Drive drive_;
  double odometer_ = 0;
  std::vector<Target> targets_;
  std::vector<Obstacle> obstacles_;
  Bin bin_;
  LightSensor light_sensor_;
  VisitState visit_;
  double battery_base_;
  std::int64_t battery_set_us_ = 0;
  std::int64_t flat_at_us_ = INT64_MAX;
  std::uint64_t battery_generation_ = 0;  // a cut-off event counts only for its own reading
  bool flat_ = false;
  const char* end_asked_ = nullptr;
  Outcome end_outcome_ = Outcome::kQuit;
  Activity end_activity_ = Activity::kIdle;
  bool end_told_ = false;
  mutable CameraFrame camera_frames_[2];  // framed cameras: front, rear
  mutable CameraStats camera_stats_;
  mutable UltrasonicMemo uss_memo_;
  mutable std::vector<std::size_t> in_room_;
  mutable std::size_t in_room_seen_ = 0;  // targets_ entries looked at so far
  struct Blind {
    bool rear;
    std::int64_t from_us, until_us;
  };
  std::vector<Blind> blind_;
  std::mt19937_64 drive_rng_;
  double drive_scale_ = 1.0;  // floor per wheel distance of the current motion
  // The phase tracker is the first listener: whoever hears an announcement
  // after it reads the phase that announcement has made.
  PhaseTracker phase_;
  Outlook outlook_{*this};
  mutable Observers observers_;
  // Last: a trace file's writer keeps its recent calls in here, and the
  // world's own state stays together before it.
  Trace trace_;
};

// The one world that the simulated services speak to (every service call
// asks for it: kept inline).
extern World* g_world_ptr;
World& make_default_world();
inline World& world() { return g_world_ptr ? *g_world_ptr : make_default_world(); }
// Replace it with a fresh world (tests: one per test).
World& reset(const Config& cfg = Config{});

// Bearing helpers shared by the cameras: degrees in (-180, 180].
double normalize_deg(double deg);

}  // namespace sim

#endif
