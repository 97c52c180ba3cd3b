/* services.cpp -- the robot controller's services, simulated: every call is
 * traced and answered from the world. */
#include <cmath>

#include "common/robot.h"
#include "common/robot_protocol.h"
#include "sim/pictures/recording.h"
#include "sim/program/narrate.h"
#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace {

using sim::d;

const char* motion_name(int mode) {
  switch (mode) {
    case 1:
      return "straight";
    case 2:
      return "turn";
    default:
      return "stop";
  }
}

// What a camera reports, as the routines take it: nothing red, red too small
// to count (a size measure of 3 or less, which the routines pass over), or a
// target in view.
int camera_view(const sim::CameraReport& r) {
  return r.ratio > TARGET_IN_VIEW_RATIO ? 2 : r.ratio > 0 ? 1 : 0;
}

void narrate_camera(sim::World& w, bool rear, const sim::CameraReport& r) {
  // What a run records never depends on what it prints.
  if (w.recording) w.recording->camera_report(w, rear, r.ratio > TARGET_IN_VIEW_RATIO, r.ratio);
  if (!w.config().narrate) return;
  const int view = camera_view(r);
  int& was = w.narrated_view[rear ? 1 : 0];
  if (view == was) return;
  was = view;
  const char* cam = rear ? "rear" : "front";
  if (view == 2)
    sim::narrate(w, "%s camera: red target at column %d, row %d, size %d", cam, r.x, r.y, r.ratio);
  else if (view == 1)
    sim::narrate(w, "%s camera: red at column %d, size %d: too small to count as a target", cam,
                 r.x, r.ratio);
  else
    sim::narrate(w, "%s camera: red target out of view", cam);
}

}  // namespace

extern "C" {

void request_set_runmode(int mode, int speed_, int amount) {
  sim::World& w = sim::world();
  w.trace().record(w.now_us(), "request_set_runmode", {d(mode), d(speed_), d(amount)});
  if (mode == 0) {
    if (w.drive().mode != 0) sim::narrate(w, "drive: stop");
  } else {
    sim::narrate(w, "drive: %s %d at %d", motion_name(mode), amount, speed_);
  }
  w.request(mode, speed_, amount);
}

void request_get_runmode(int* mode, int* speed_, int* distance) {
  sim::World& w = sim::world();
  int m = 0, s = 0, dd = 0;
  w.readback(&m, &s, &dd);
  if (mode) *mode = m;
  if (speed_) *speed_ = s;
  if (distance) *distance = dd;
  w.trace().record(w.now_us(), "request_get_runmode", {d(m), d(s), d(dd)});
}

void request_get_batt(double* voltage) {
  sim::World& w = sim::world();
  const double v = w.battery();
  if (voltage) *voltage = v;
  w.trace().record(w.now_us(), "request_get_batt", {v});
}

void clear_run_flag(void) {
  sim::World& w = sim::world();
  w.trace().record(w.now_us(), "clear_run_flag", {});
}

void set_stay(int stay) {
  sim::World& w = sim::world();
  w.trace().record(w.now_us(), "set_stay", {d(stay)});
  // The robot stays at a target: whoever the scenario sends comes now.
  if (stay == 1) {
    if (w.recording) {
      w.recording->set_activity(w, sim::Activity::kWaiting);
      w.recording->event(w, sim::EventKind::kArrival, "stops in front of the target");
    }
    sim::person_arrive(w);
  }
}

void position_rotate(double angle) {
  sim::World& w = sim::world();
  w.trace().record(w.now_us(), "position_rotate", {angle});
}

void circle_get_cg(int* x, int* y, int* ratio) {
  sim::World& w = sim::world();
  const sim::CameraReport r = w.camera(false);
  *x = r.x;
  *y = r.y;
  *ratio = r.ratio;
  w.trace().record(w.now_us(), "circle_get_cg", {d(r.x), d(r.y), d(r.ratio)});
  narrate_camera(w, false, r);
}

void circle_get_cg2(int* x, int* y, int* ratio) {
  sim::World& w = sim::world();
  const sim::CameraReport r = w.camera(true);
  *x = r.x;
  *y = r.y;
  *ratio = r.ratio;
  w.trace().record(w.now_us(), "circle_get_cg2", {d(r.x), d(r.y), d(r.ratio)});
  narrate_camera(w, true, r);
}

int uss_detection(int* front, int* back, int* left, int* right) {
  sim::World& w = sim::world();
  const sim::UltrasonicReport u = sim::ultrasonic(w);
  *front = u.front;
  *back = u.back;
  *left = u.left;
  *right = u.right;
  w.trace().record(w.now_us(), "uss_detection", {d(u.front), d(u.back), d(u.left), d(u.right)},
                   u.code);
  sim::narrate_ultrasonic(w, u);
  return u.code;
}

int uss_get_f(void) {
  sim::World& w = sim::world();
  const int f = sim::ultrasonic(w).front;
  w.trace().record(w.now_us(), "uss_get_f", {}, f);
  return f;
}

void io_get_sw(int* s1, int* s2, int* s3, int* s4, int* s5, int* s6, int* s7, int* s8) {
  sim::World& w = sim::world();
  const sim::SwitchReport s = sim::contact_switches(w);
  int* sw[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
  for (std::size_t k = 0; k < s.size(); ++k) *sw[k] = s[k];
  w.trace().record(w.now_us(), "io_get_sw",
                   {d(s[0]), d(s[1]), d(s[2]), d(s[3]), d(s[4]), d(s[5]), d(s[6]), d(s[7])});
  sim::narrate_switches(w, s);
}

// get_infrared: bin.cpp; speak: speech.cpp; the waiting timer: timer.cpp.

}  // extern "C"
