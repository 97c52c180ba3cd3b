/* services.cpp -- the robot controller's services, simulated: every call is
 * answered from the world, and announced with what it returned. */
#include <cmath>

#include "common/robot.h"
#include "common/robot_protocol.h"
#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace {

using sim::d;

}  // namespace

extern "C" {

// The order is recorded and listeners hear it before the world takes it, so whoever listens still
// sees the drive as it was.
void request_set_runmode(int mode, int speed_, int amount) {
  sim::World& w = sim::world();
  w.call("request_set_runmode", {d(mode), d(speed_), d(amount)});
  w.observers().drive_requested(w, mode, speed_, amount);
  w.request(mode, speed_, amount);
}

// The world is read into locals first: a caller may pass null for a value it does not want, and
// the announcement still carries all three.
void request_get_runmode(int* mode, int* speed_, int* distance) {
  sim::World& w = sim::world();
  int m = 0, s = 0, dd = 0;
  w.readback(&m, &s, &dd);
  if (mode) *mode = m;
  if (speed_) *speed_ = s;
  if (distance) *distance = dd;
  w.call(sim::Sensor::kRunMode, "request_get_runmode", {d(m), d(s), d(dd)});
}

// One reading serves both the caller and the announcement, so the two cannot differ. A null
// pointer skips only the caller's copy.
void request_get_batt(double* voltage) {
  sim::World& w = sim::world();
  const double v = w.battery();
  if (voltage) *voltage = v;
  w.call(sim::Sensor::kBattery, "request_get_batt", {v});
}

void clear_run_flag(void) {
  sim::World& w = sim::world();
  w.call("clear_run_flag", {});
}

void set_stay(int stay) {
  sim::World& w = sim::world();
  w.call("set_stay", {d(stay)});
  // The robot stays at a target: whoever the scenario sends comes now.
  if (stay != 1) return;
  // The arrival is announced before the person is sent, so listeners hear it ahead of anything the
  // visitor does.
  w.observers().happened(w, sim::Happening::kArrival);
  // A visitor who breaks the visit off does so later, from a callback on the world's clock:
  // set_stay itself returns at once and the routine goes on into its wait.
  if (sim::person_arrive(w) == sim::Visitor::kBreakOff)
    w.after(sim::draw_visit_us(w, 2, 5), [](sim::World& world) {
      // The routine sees the break-off through this flag. run_visits sets it back to 1 before the
      // next visit.
      state = 0;
      sim::tell(world, "controller: state cleared, the visit is broken off");
    });
}

void position_rotate(double angle) {
  sim::World& w = sim::world();
  w.call("position_rotate", {angle});
}

void circle_get_cg(int* x, int* y, int* ratio) {
  sim::World& w = sim::world();
  // All three outputs come from one report, so position and ratio belong to the same look.
  const sim::CameraReport r = w.camera(false);
  *x = r.x;
  *y = r.y;
  *ratio = r.ratio;
  w.call(sim::Sensor::kFrontCamera, "circle_get_cg", {d(r.x), d(r.y), d(r.ratio)});
}

void circle_get_cg2(int* x, int* y, int* ratio) {
  sim::World& w = sim::world();
  const sim::CameraReport r = w.camera(true);
  *x = r.x;
  *y = r.y;
  *ratio = r.ratio;
  w.call(sim::Sensor::kRearCamera, "circle_get_cg2", {d(r.x), d(r.y), d(r.ratio)});
}

int uss_detection(int* front, int* back, int* left, int* right) {
  sim::World& w = sim::world();
  const sim::UltrasonicReport u = sim::ultrasonic(w);
  *front = u.front;
  *back = u.back;
  *left = u.left;
  *right = u.right;
  // The distances go out through the pointers and the code as the return value. The announcement
  // keeps them apart in the same way.
  w.call(sim::Sensor::kUltrasonic, "uss_detection", {d(u.front), d(u.back), d(u.left), d(u.right)},
         u.code);
  return u.code;
}

int uss_get_f(void) {
  sim::World& w = sim::world();
  // A whole ultrasonic reading is taken for the front distance alone. It is announced as a return
  // value under its own sensor, with no outputs.
  const int f = sim::ultrasonic(w).front;
  w.call(sim::Sensor::kFrontDistance, "uss_get_f", {}, f);
  return f;
}

void io_get_sw(int* s1, int* s2, int* s3, int* s4, int* s5, int* s6, int* s7, int* s8) {
  sim::World& w = sim::world();
  const sim::SwitchReport s = sim::contact_switches(w);
  // The eight pointers are gathered so that switch k goes to the pointer at index k: s[0] to s1,
  // s[7] to s8. None may be null.
  int* sw[8] = {s1, s2, s3, s4, s5, s6, s7, s8};
  for (std::size_t k = 0; k < s.size(); ++k) *sw[k] = s[k];
  w.call(sim::Sensor::kSwitches, "io_get_sw",
         {d(s[0]), d(s[1]), d(s[2]), d(s[3]), d(s[4]), d(s[5]), d(s[6]), d(s[7])});
}

void get_infrared(int* full) {
  sim::World& w = sim::world();
  // A stuck sensor reads 1 whatever the bin holds.
  const int v = sim::bin_full(w) || w.bin().infrared_stuck ? 1 : 0;
  *full = v;
  sim::VisitRecord& r = w.visit().record;
  // Only the visit's first reading is kept, and classify goes by it: readings of 0 and then 1
  // still count as collected, not full. Clearing the record for each visit arms this again.
  if (r.infrared_reads++ == 0) {
    r.first_infrared = v;
    if (v) w.observers().happened(w, sim::Happening::kBinFull);
  }
  w.call(sim::Sensor::kInfrared, "get_infrared", {static_cast<double>(v)});
}

// speak: speech.cpp; the waiting timer: timer.cpp.

}  // extern "C"
