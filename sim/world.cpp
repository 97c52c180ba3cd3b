/* world.cpp -- the simulated room, the drive model and the cameras. */
#include "sim/world.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

#include "common/robot.h"
#include "sim/recording.h"
#include "sim/render_camera.h"

namespace sim {

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;
constexpr double kUltrasonicRange = 400.0;  // cm
// Focal length in pixels of a 320-column image spanning 60 degrees.
const double kFocalPx = (kImageWidth / 2.0) / std::tan(kFieldOfView / 2.0 * kRadPerDeg);

std::unique_ptr<World> g_world;

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Smallest t >= 0 at which a point moving from (px,py) along (ux,uy) comes
// within r of (cx,cy); inf if never. Already within r and moving closer: 0.
double circle_hit(double px, double py, double ux, double uy, double cx, double cy, double r) {
  const double fx = px - cx, fy = py - cy;
  const double b = fx * ux + fy * uy;
  const double c = fx * fx + fy * fy - r * r;
  if (c <= 0) return b < 0 ? 0.0 : HUGE_VAL;
  const double disc = b * b - c;
  if (disc < 0) return HUGE_VAL;
  const double t = -b - std::sqrt(disc);
  return t >= 0 ? t : HUGE_VAL;
}

// Distance a circle of radius r centred at (px,py) can move along (ux,uy)
// inside the room [0,w] x [0,h].
double wall_hit(double px, double py, double ux, double uy, double w, double h, double r) {
  double t = HUGE_VAL;
  if (ux > 1e-12) t = std::min(t, (w - r - px) / ux);
  if (ux < -1e-12) t = std::min(t, (px - r) / -ux);
  if (uy > 1e-12) t = std::min(t, (h - r - py) / uy);
  if (uy < -1e-12) t = std::min(t, (py - r) / -uy);
  return std::max(t, 0.0);
}

}  // namespace

double normalize_deg(double deg) {
  deg = std::fmod(deg, 360.0);
  if (deg <= -180.0) deg += 360.0;
  if (deg > 180.0) deg -= 360.0;
  return deg;
}

World::World(const Config& cfg)
    : cfg_(cfg), rng_(cfg.seed), targets_(cfg.targets), obstacles_(cfg.obstacles),
      battery_base_(cfg.battery_volts) {
  trace_.set_enabled(cfg.trace);
  bin_.fill = cfg.visit.bin_fill;
  visit_.rng.seed(cfg.seed ^ 0x5eed0f9e45011ull);
  const double margin = 60.0;
  if (cfg.start) {
    pose_ = *cfg.start;
  } else {
    std::uniform_real_distribution<double> ux(margin, cfg.width - margin);
    std::uniform_real_distribution<double> uy(margin, cfg.height - margin);
    std::uniform_int_distribution<int> uh(0, 359);
    pose_ = {std::round(ux(rng_)), std::round(uy(rng_)), static_cast<double>(uh(rng_))};
  }
  if (cfg.targets.empty()) {
    // Away from the walls (so that the ultrasonic sensors stay quiet in
    // front of it) and not right under the robot's nose.
    std::uniform_real_distribution<double> tx(120.0, cfg.width - 120.0);
    std::uniform_real_distribution<double> ty(120.0, cfg.height - 120.0);
    Target t;
    do {
      t.x = std::round(tx(rng_));
      t.y = std::round(ty(rng_));
    } while (std::hypot(t.x - pose_.x, t.y - pose_.y) < 150.0);
    targets_.push_back(t);
  }
}

void World::at(std::int64_t t_us, std::function<void(World&)> fn) {
  events_.emplace(std::max(t_us, now_us_), std::move(fn));
}

void World::run_events_due() {
  while (!events_.empty() && events_.begin()->first <= now_us_) {
    auto fn = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    fn(*this);
  }
}

void World::wait(std::int64_t us) {
  const std::int64_t end = now_us_ + std::max<std::int64_t>(us, 0);
  while (!events_.empty() && events_.begin()->first <= end) {
    const std::int64_t t = events_.begin()->first;
    step(static_cast<double>(t - now_us_) * 1e-6);
    now_us_ = t;
    run_events_due();
  }
  step(static_cast<double>(end - now_us_) * 1e-6);
  now_us_ = end;

  if (cfg_.realtime > 0) {
    if (pace_wall_start_ns_ < 0) {
      pace_wall_start_ns_ = wall_ns();
      pace_virtual_start_us_ = now_us_ - us;
    }
    const double wall_due_ns =
        static_cast<double>(now_us_ - pace_virtual_start_us_) * 1e3 / cfg_.realtime;
    // In short slices, so that a quit key is not kept waiting behind a long
    // sleep of the routines: once quit_flag is 1 the run is let go at once.
    constexpr std::int64_t kPaceSliceNs = 20'000'000;
    const std::int64_t due = pace_wall_start_ns_ + static_cast<std::int64_t>(wall_due_ns);
    for (std::int64_t ahead = due - wall_ns(); ahead > 0 && quit_flag == 0; ahead = due - wall_ns())
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ahead, kPaceSliceNs)));
  }
  if (on_wait) on_wait(*this);
}

void World::request(int mode, int speed, int amount) {
  drive_.mode = (mode == 1 || mode == 2) ? mode : 0;
  drive_.speed = drive_.mode ? speed : 0;
  drive_.amount = drive_.mode ? amount : 0;
  drive_.stalled_s = 0;
  if (drive_.mode) {
    drive_.done = 0;
    drive_.last_mode = drive_.mode;
  }
  if (recording) recording->drive_changed(*this);
}

void World::set_pose(const Pose& p) {
  pose_ = p;
  if (recording) recording->drive_changed(*this);
}

void World::readback(int* mode, int* speed, int* distance) const {
  if (mode) *mode = drive_.mode;
  if (speed) *speed = drive_.mode ? drive_.speed : 0;
  if (distance) {
    // The distance of the current (or last) straight run, signed like the
    // distance requested; turns cover no distance.
    const double d = drive_.last_mode == 1 ? std::trunc(drive_.done + 1e-9) : 0.0;
    *distance = static_cast<int>(drive_.amount < 0 ? -d : d);
  }
}

void World::step(double dt) {
  if (dt <= 0 || drive_.mode == 0) return;
  Drive& d = drive_;
  const double rate = std::max(d.speed, 0);
  const double need = std::abs(static_cast<double>(d.amount)) - d.done;
  const double want = rate * dt;
  // Float sums of small steps must not leave a motion a hair short.
  const bool finishing = want >= need - 1e-9;
  const double move = finishing ? need : want;

  if (d.mode == 2) {
    pose_.heading = std::fmod(pose_.heading + (d.amount < 0 ? -move : move), 360.0);
    if (pose_.heading < 0) pose_.heading += 360.0;
    d.done += move;
  } else {
    const double dir = pose_.heading + (d.amount < 0 ? 180.0 : 0.0);
    const double free = free_distance(dir);
    const double step_len = std::min(move, free);
    pose_.x += std::cos(dir * kRadPerDeg) * step_len;
    pose_.y += std::sin(dir * kRadPerDeg) * step_len;
    d.done += step_len;
    odometer_ += step_len;
    if (move > free) {
      // Blocked: the wheels push against the obstacle until the drive
      // controller's stall guard gives the run up.
      d.stalled_s += dt - (rate > 0 ? step_len / rate : 0.0);
      if (d.stalled_s >= cfg_.stall_timeout_s) {
        d.mode = 0;
        d.speed = 0;
      }
      return;
    }
  }
  if (finishing) {
    d.done = std::abs(static_cast<double>(d.amount));
    d.mode = 0;
    d.speed = 0;
  }
}

double World::free_distance(double direction_deg) const {
  const double ux = std::cos(direction_deg * kRadPerDeg), uy = std::sin(direction_deg * kRadPerDeg);
  double t = wall_hit(pose_.x, pose_.y, ux, uy, cfg_.width, cfg_.height, kRobotRadius);
  for (const Obstacle& o : obstacles_)
    if (o.present)
      t = std::min(t, circle_hit(pose_.x, pose_.y, ux, uy, o.x, o.y, kRobotRadius + o.radius));
  return t;
}

double World::ray_distance(double direction_deg) const {
  const double ux = std::cos(direction_deg * kRadPerDeg), uy = std::sin(direction_deg * kRadPerDeg);
  double t = wall_hit(pose_.x, pose_.y, ux, uy, cfg_.width, cfg_.height, 0.0);
  for (const Obstacle& o : obstacles_)
    if (o.present) t = std::min(t, circle_hit(pose_.x, pose_.y, ux, uy, o.x, o.y, o.radius));
  return std::clamp(t - kRobotRadius, 0.0, kUltrasonicRange);
}

CameraReport World::camera(bool rear) const {
  if (camera_script) return camera_script(*this, rear);
  if (cfg_.camera_mode == CameraMode::rendered)
    return rendered_camera(*this, rear, camera_frames_[rear ? 1 : 0]);
  CameraReport best;
  const double axis = pose_.heading + (rear ? 180.0 : 0.0);
  for (const Target& t : targets_) {
    if (!t.present) continue;
    const double dx = t.x - pose_.x, dy = t.y - pose_.y;
    const double d = std::hypot(dx, dy);
    if (d < 1.0) continue;
    // Image columns grow clockwise from the axis (to the camera's right).
    const double bearing = -normalize_deg(std::atan2(dy, dx) / kRadPerDeg - axis);
    if (std::fabs(bearing) > kFieldOfView / 2) continue;
    const double r_px = kFocalPx * t.radius / d;
    CameraReport r;
    r.x = std::clamp(static_cast<int>(std::lround(kImageWidth / 2.0 + bearing * kImageWidth / kFieldOfView)),
                     0, kImageWidth);
    // Seen from above the floor: the closer the target, the lower its centre
    // sits in the image; 45 cm centre to centre puts it at row 150.
    r.y = std::clamp(static_cast<int>(std::lround(kImageHeight / 2.0 + 1350.0 / d)), 0, kImageHeight - 1);
    r.ratio = static_cast<int>(std::numbers::pi * r_px * r_px / 100.0);
    if (r.ratio > best.ratio) best = r;
  }
  return best;
}

double World::battery() const {
  const double hours = static_cast<double>(now_us_ - battery_set_us_) / 3.6e9;
  return std::max(0.0, battery_base_ - cfg_.battery_drain_per_hour * hours);
}

World& world() {
  if (!g_world) g_world = std::make_unique<World>(Config{});
  return *g_world;
}

World& reset(const Config& cfg) {
  g_world.reset();
  g_world = std::make_unique<World>(cfg);
  return *g_world;
}

}  // namespace sim
