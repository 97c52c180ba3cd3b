/* world.cpp -- the simulated room, the drive model and the cameras. */
#include "sim/world/world.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include "sim/base/splitmix.h"
#include "sim/world/angles.h"
#include "sim/world/render_camera.h"

namespace sim {

namespace {

constexpr double kUltrasonicRange = 400.0;  // cm
// Focal length in pixels of a 320-column image spanning 60 degrees.
const double kFocalPx = (kImageWidth / 2.0) / std::tan(kFieldOfView / 2.0 * kRadPerDeg);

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

// Two standard normal draws from two 64-bit words (Box-Muller).
std::pair<double, double> normals(std::uint64_t a, std::uint64_t b) {
  const double u1 = (static_cast<double>(a >> 11) + 1.0) * 0x1p-53;  // (0, 1]
  const double u2 = static_cast<double>(b >> 11) * 0x1p-53;
  const double r = std::sqrt(-2.0 * std::log(u1));
  return {r * std::cos(2 * std::numbers::pi * u2), r * std::sin(2 * std::numbers::pi * u2)};
}

std::int64_t frame_index(std::int64_t t_us) { return t_us * kCameraFps / 1'000'000; }

}  // namespace

double Projection::area_px() const { return std::numbers::pi * radius_px * radius_px; }

std::optional<Projection> project(const Pose& p, const Target& t, bool rear) {
  const double dx = t.x - p.x, dy = t.y - p.y;
  const double d = std::hypot(dx, dy);
  // A target under the robot is below the cameras' sight.
  if (d < kRobotRadius) return std::nullopt;
  const double axis = p.heading + (rear ? 180.0 : 0.0);
  Projection pr;
  // Image columns grow clockwise from the axis (to the camera's right).
  pr.bearing = -normalize_deg(std::atan2(dy, dx) / kRadPerDeg - axis);
  if (std::fabs(pr.bearing) >= 90.0) return std::nullopt;
  pr.distance = d;
  pr.column = kImageWidth / 2.0 + pr.bearing * kImageWidth / kFieldOfView;
  // Seen from above the floor: the closer the target, the lower its centre
  // sits in the image; 45 cm centre to centre puts it at row 150.
  pr.row = kImageHeight / 2.0 + 1350.0 / d;
  pr.radius_px = kFocalPx * t.radius / d;
  return pr;
}

CameraReport to_report(const RedMeasure& m) {
  CameraReport r;
  const int ratio = static_cast<int>(m.area_px / 100.0);
  if (ratio <= 0) return r;
  r.x = std::clamp(static_cast<int>(std::lround(m.column)), 0, kImageWidth);
  r.y = std::clamp(static_cast<int>(std::lround(m.row)), 0, kImageHeight - 1);
  r.ratio = ratio;
  return r;
}

double normalize_deg(double deg) {
  deg = std::fmod(deg, 360.0);
  if (deg <= -180.0) deg += 360.0;
  if (deg > 180.0) deg -= 360.0;
  return deg;
}

World::World(const Config& cfg)
    : cfg_(cfg),
      rng_(cfg.seed),
      targets_(cfg.targets),
      obstacles_(cfg.obstacles),
      battery_base_(cfg.battery_volts),
      drive_rng_(splitmix(cfg.seed ^ 0xd21fe0ull)) {
  observers_.add(&phase_);
  observers_.add(&outlook_);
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
  schedule_flat();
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
  observers_.waited(*this, us);
  if (end_asked_ && !end_told_) [[unlikely]] {
    end_told_ = true;
    observers_.end_asked(*this, end_asked_);
  }
}

void World::tell_call(const Sensor* s, std::string_view name, std::initializer_list<double> values,
                      double ret) {
  if (observers_.hear_calls())
    observers_.called(*this, Call::of(now_us_, name, values.begin(), values.size(), ret));
  if (!s || !observers_.hear_reading(*s)) return;
  switch (*s) {
    case Sensor::kLight:
    case Sensor::kFrontDistance:
      observers_.reading(*this, {*s, &ret, 1});
      break;
    case Sensor::kUltrasonic: {
      const double u[5] = {values.begin()[0], values.begin()[1], values.begin()[2],
                           values.begin()[3], ret};
      observers_.reading(*this, {*s, u, 5});
      break;
    }
    default:
      observers_.reading(*this, {*s, values.begin(), values.size()});
      break;
  }
}

void World::ask_to_end(const char* why, Outcome as) {
  if (end_asked_) return;
  end_asked_ = why;
  end_outcome_ = as;
  end_activity_ = phase_.activity();
}

void World::request(int mode, int speed, int amount) {
  if (flat_) mode = 0;  // the request is heard; the wheels have no power to carry it out
  if (cfg_.drive_error.on && drive_.mode != 0) {
    // Braking from the motion in progress.
    const double coast = std::max(drive_.speed, 0) * cfg_.drive_error.brake_s / 2;
    if (drive_.mode == 2) {
      pose_.heading =
          std::fmod(pose_.heading + (drive_.amount < 0 ? -coast : coast) + 360.0, 360.0);
    } else {
      const double dir = pose_.heading + (drive_.amount < 0 ? 180.0 : 0.0);
      const double len = std::min(coast, free_distance(dir));
      pose_.x += std::cos(dir * kRadPerDeg) * len;
      pose_.y += std::sin(dir * kRadPerDeg) * len;
      odometer_ += len;
    }
  }
  drive_.mode = (mode == 1 || mode == 2) ? mode : 0;
  drive_.speed = drive_.mode ? speed : 0;
  drive_.amount = drive_.mode ? amount : 0;
  drive_.stalled_s = 0;
  if (drive_.mode) {
    drive_.done = 0;
    drive_.last_mode = drive_.mode;
    drive_scale_ = 1.0;
    if (cfg_.drive_error.on) {
      std::normal_distribution<double> e(0.0, 1.0);
      const double sd = drive_.mode == 1 ? cfg_.drive_error.straight : cfg_.drive_error.turn;
      drive_scale_ = 1.0 + sd * std::clamp(e(drive_rng_), -3.0, 3.0);
    }
  }
  observers_.drive_changed(*this);
}

void World::set_pose(const Pose& p) {
  pose_ = p;
  observers_.drive_changed(*this);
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

  // The wheels cover move; the floor sees move times the drive's error.
  if (d.mode == 2) {
    const double turn = move * drive_scale_;
    pose_.heading = std::fmod(pose_.heading + (d.amount < 0 ? -turn : turn), 360.0);
    if (pose_.heading < 0) pose_.heading += 360.0;
    d.done += move;
  } else {
    const double dir = pose_.heading + (d.amount < 0 ? 180.0 : 0.0);
    const double ux = std::cos(dir * kRadPerDeg), uy = std::sin(dir * kRadPerDeg);
    const double free = free_distance(ux, uy);
    const double step_len = std::min(move * drive_scale_, free);
    pose_.x += ux * step_len;
    pose_.y += uy * step_len;
    d.done += step_len / drive_scale_;
    odometer_ += step_len;
    if (move * drive_scale_ > free) {
      // Blocked: the wheels push against the obstacle until the drive
      // controller's stall guard gives the run up.
      d.stalled_s += dt - (rate > 0 ? step_len / drive_scale_ / rate : 0.0);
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
  return free_distance(std::cos(direction_deg * kRadPerDeg), std::sin(direction_deg * kRadPerDeg));
}

double World::free_distance(double ux, double uy) const {
  double t = wall_hit(pose_.x, pose_.y, ux, uy, cfg_.width, cfg_.height, kRobotRadius);
  for (const Obstacle& o : obstacles_)
    if (o.present)
      t = std::min(t, circle_hit(pose_.x, pose_.y, ux, uy, o.x, o.y, kRobotRadius + o.radius));
  return t;
}

double World::ray_distance(double direction_deg) const {
  return ray_distance(std::cos(direction_deg * kRadPerDeg), std::sin(direction_deg * kRadPerDeg));
}

double World::ray_distance(double ux, double uy) const {
  double t = wall_hit(pose_.x, pose_.y, ux, uy, cfg_.width, cfg_.height, 0.0);
  for (const Obstacle& o : obstacles_)
    if (o.present) t = std::min(t, circle_hit(pose_.x, pose_.y, ux, uy, o.x, o.y, o.radius));
  return std::clamp(t - kRobotRadius, 0.0, kUltrasonicRange);
}

const std::vector<std::size_t>& World::in_room() const {
  if (in_room_seen_ > targets_.size()) {
    // Items were removed from the list by hand: start the room over.
    in_room_.clear();
    in_room_seen_ = 0;
  }
  for (; in_room_seen_ < targets_.size(); ++in_room_seen_) in_room_.push_back(in_room_seen_);
  return in_room_;
}

void World::take_target(std::size_t i) {
  targets_.at(i).present = false;
  in_room();
  in_room_.erase(std::remove(in_room_.begin(), in_room_.end(), i), in_room_.end());
}

void World::blind_camera(bool rear, std::int64_t from_us, std::int64_t until_us) {
  blind_.push_back({rear, from_us, until_us});
}

bool World::blind(bool rear) const {
  for (const Blind& b : blind_)
    if (b.rear == rear && now_us_ >= b.from_us && (b.until_us < 0 || now_us_ < b.until_us))
      return true;
  return false;
}

RedMeasure World::camera_noise(bool rear, std::int64_t index, double area_px) const {
  RedMeasure n{0, 0, 0};
  if (!cfg_.camera_noise.on) return n;
  // The noise of a frame from its seed, camera and number alone.
  const std::uint64_t key =
      splitmix(cfg_.seed ^ splitmix(static_cast<std::uint64_t>(index) * 2 + rear));
  const auto [c, r] = normals(splitmix(key), splitmix(key + 1));
  const auto [a, unused] = normals(splitmix(key + 2), splitmix(key + 3));
  (void)unused;
  n.column = cfg_.camera_noise.centroid_px * c;
  n.row = cfg_.camera_noise.centroid_px * r;
  const double perimeter = 2.0 * std::sqrt(std::numbers::pi * std::max(area_px, 0.0));
  n.area_px = cfg_.camera_noise.rim_px * std::sqrt(perimeter) * a;
  return n;
}

CameraReport World::geometric_camera(bool rear) const {
  RedMeasure best;
  for (std::size_t i : in_room()) {
    const Target& t = targets_[i];
    if (!t.present) continue;
    const auto pr = project(pose_, t, rear);
    if (!pr || std::fabs(pr->bearing) > kFieldOfView / 2) continue;
    // The larger of two targets in view is the one reported.
    if (pr->area_px() > best.area_px) best = {pr->column, pr->row, pr->area_px()};
  }
  if (!cfg_.camera_noise.on) return to_report(best);
  const RedMeasure n = camera_noise(rear, frame_index(now_us_), best.area_px);
  if (best.area_px <= 0) return {};
  return to_report({best.column + n.column, best.row + n.row, best.area_px + n.area_px});
}

CameraReport World::camera(bool rear) const {
  if (camera_script) return camera_script(*this, rear);
  if (!blind_.empty() && blind(rear)) return {};
  if (cfg_.camera_mode == CameraMode::kRendered)
    return rendered_camera(*this, rear, camera_frames_[rear ? 1 : 0]);
  // An exact camera answers every poll; a real one once a frame.
  if (!cfg_.camera_noise.on) return geometric_camera(rear);
  CameraFrame& f = camera_frames_[rear ? 1 : 0];
  const std::int64_t index = frame_index(now_us_);
  if (f.index != index) {
    f.index = index;
    f.report = geometric_camera(rear);
  }
  return f.report;
}

double World::battery() const { return battery_at(now_us_); }

double World::battery_at(std::int64_t us) const {
  constexpr double kHoursPerUs = 1.0 / 3.6e9;
  const double hours = static_cast<double>(us - battery_set_us_) * kHoursPerUs;
  return std::max(0.0, battery_base_ - cfg_.battery_drain_per_hour * hours);
}

void World::set_battery(double volts) {
  battery_base_ = volts;
  battery_set_us_ = now_us_;
  schedule_flat();
}

// The drain is linear, so the moment of the cut-off is known in advance: an
// event then, voided by a later reading of its own (a sag).
void World::schedule_flat() {
  const std::uint64_t generation = ++battery_generation_;
  flat_at_us_ = INT64_MAX;
  if (flat_) return;
  double at_us = static_cast<double>(now_us_);
  if (battery_base_ > kDriveCutoffVolts) {
    if (cfg_.battery_drain_per_hour <= 0) return;
    at_us = static_cast<double>(battery_set_us_) +
            std::ceil((battery_base_ - kDriveCutoffVolts) / cfg_.battery_drain_per_hour * 3.6e9);
  }
  if (!(at_us < 0x1p62)) return;  // past any run's end
  std::int64_t flat_us = std::max(static_cast<std::int64_t>(at_us), now_us_);
  // The division above and the reading's own sum round apart (a compiler
  // may fuse the reading's multiply and subtract, as GCC does on arm64): the
  // drive goes dead at the first microsecond whose reading is at the cut-off,
  // as the reading itself computes it.
  while (flat_us > now_us_ && battery_at(flat_us - 1) <= kDriveCutoffVolts) --flat_us;
  while (battery_at(flat_us) > kDriveCutoffVolts) ++flat_us;
  flat_at_us_ = flat_us;
  at(flat_at_us_, [generation](World& w) {
    if (w.battery_generation_ == generation) w.go_flat();
  });
}

void World::go_flat() {
  flat_ = true;
  tell(*this, "battery: %.2f V: flat, the drive stops", battery());
  if (drive_.mode != 0) {
    drive_.mode = 0;
    drive_.speed = 0;
    drive_.stalled_s = 0;
    observers_.drive_changed(*this);
  }
  ask_to_end("flat battery", Outcome::kFlat);
}

std::unique_ptr<World> g_world;
World* g_world_ptr = nullptr;

World& make_default_world() {
  g_world = std::make_unique<World>(Config{});
  g_world_ptr = g_world.get();
  return *g_world;
}

World& reset(const Config& cfg) {
  g_world_ptr = nullptr;
  g_world.reset();
  g_world = std::make_unique<World>(cfg);
  g_world_ptr = g_world.get();
  return *g_world;
}

}  // namespace sim
