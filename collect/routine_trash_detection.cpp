/* routine_trash_detection.cpp -- target approach and collection at the target.
 *
 * The robot drives straight at the red target while the front camera keeps
 * reporting it, answering contact and ultrasonic alarms on the way, and stops
 * in front of it. There it waits for a person: the target leaving the view
 * means the rubbish has been taken, a rise of the light level inside the bin
 * means the lid is open, its fall that the lid has closed. Then the infrared
 * sensor tells whether the bin is full; a full bin is announced until it has
 * been emptied and reported once to the notification service. Every way out
 * except quit and low battery backs the robot out to its patrol route.
 *
 * This module also owns the collection settings and the sensor readings that
 * the service calls write back.
 */
#include "collect/routine_trash_detection.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "avoid/routine_avoid.h"
#include "collect/alarms.h"
#include "collect/collect_module.h"
#include "collect/notify.h"
#include "collect/return_search.h"
#include "common/clock.h"
#include "common/initial_values.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "sensors/i2c.h"
#include "sensors/light.h"

int speed_str = initial_values::speed_str;
int speed_rot = initial_values::speed_rot;
double bat = initial_values::bat;

int dist_tmp;
int us_f, us_b, us_l, us_r;
int uss_det;
int sw_det;

namespace collect_module {
int dist_move;
int run_state;
}  // namespace collect_module

namespace {

using collect_module::battery_out;
using collect_module::dist_move;
using collect_module::return_search;
using collect_module::run_state;

int infrared_io;  // last fullness reading: 1 full

constexpr int approach_speed = 20;
constexpr int approach_dist = 500;
constexpr int ratio_in_view = TARGET_IN_VIEW_RATIO;
constexpr int row_arrived = 150;  // a row beyond this: the robot stands in front
constexpr int ratio_gone_margin = 2;
constexpr int light_open_margin = 2;
constexpr int foot_cm = 40;
// Readings taken for the reference before the visit goes on without one.
constexpr int light_ref_readings = 3;
// Failed readings for this long in a row count as a shut lid.
constexpr int light_dead_s = 30;

// What the front camera reported last, for the whole call.
struct Sighting {
  int cir_x = 0;
  int cir_y = 0;
  int ratio = 0;
};

// Stop, let routine_avoid clear the obstacle, then a fresh run at the target:
// the progress made before the alarm is dropped from dist_move.
void avoid_reaction(int avoid_code) {
  avoid_flag = avoid_code;
  robot_stop();
  clock_sleep(1);
  routine_avoid(avoid_flag);
  robot_straight(approach_speed, approach_dist);
  clock_sleep(1);
}

// The approach gives the target up: the progress of the current run is what
// the robot has to back out.
int target_lost() {
  puts("赤色を見失った");
  circle_flag = 0;
  puts("追跡ルーチン終了");
  request_get_runmode(&run_state, &speed, &dist_move);
  robot_stop();
  printf("cir_dir = %d\n", cir_dir);
  clock_sleep(1);
  return_search();
  return 0;
}

int break_off_approach() {
  request_get_runmode(&run_state, &speed, &dist_move);
  robot_stop();
  clock_sleep(2);
  circle_flag = 0;
  escape_flag = 1;
  return_search();
  return 0;
}

// Before the lid has opened the waiting timer still runs and is stopped here.
int break_off_with_timer() {
  circle_flag = 0;
  escape_flag = 1;
  timer2_cancel();
  clear_trash_timer();
  return_search();
  return 0;
}

int break_off_after_lid() {
  circle_flag = 0;
  escape_flag = 1;
  return_search();
  return 0;
}

// The timeout and foot exits leave the timer alone: the next
// timer2_srd_create starts it afresh with trash_timer at 0.
int give_up_wait() {
  circle_flag = 0;
  return_search();
  return 0;
}

// A failed reading (light_get's -1) is no news about the lid: it is never
// compared with the reference, so it neither opens nor shuts the lid.
enum class Lid { kOpen, kShut, kUnknown };

// The level of the bin on arrival, the first of up to three readings that
// succeeds; none when they all fail, and then no reading tells anything
// about the lid for the rest of the visit.
std::optional<int> light_reference(int light_fd) {
  for (int i = 0; i < light_ref_readings; ++i) {
    const int level = light_get(light_fd);
    if (level >= 0) return level;
  }
  return std::nullopt;
}

Lid read_lid(int light_fd, std::optional<int> light_ref) {
  const int level = light_get(light_fd);
  if (level < 0 || !light_ref) return Lid::kUnknown;
  return level > *light_ref + light_open_margin ? Lid::kOpen : Lid::kShut;
}

// Times failed readings in a row while the routine waits for the lid to shut:
// a sensor that has stopped answering must not hold the robot at the bin.
class FailedReadings {
 public:
  // Call with every reading; true when this one ends light_dead_s of failed
  // readings in a row (the next failure starts a new run).
  bool last_too_long(Lid reading) {
    if (reading != Lid::kUnknown) {
      failing_ = false;
      return false;
    }
    timespec ts{};
    clock_monotonic(&ts);
    const std::int64_t now_ms = std::int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
    if (!failing_) {
      failing_ = true;
      since_ms_ = now_ms;
      return false;
    }
    if (now_ms - since_ms_ < std::int64_t{light_dead_s} * 1000) return false;
    failing_ = false;
    return true;
  }

 private:
  bool failing_ = false;
  std::int64_t since_ms_ = 0;
};

void say_lid_counts_shut() {
  std::fprintf(stderr, "light sensor: no reading for %d s; the lid counts as shut\n", light_dead_s);
}

// The lid has closed: test fullness, and stay while the bin reads full or its
// lid stands open, with one notification in the first pass.
int fullness(int light_fd, int light_ref) {
  puts("ふた閉じた");
  speak(SAY_THANK_YOU);
  clock_sleep(3);
  puts("満杯検知");
  get_infrared(&infrared_io);
  clock_sleep(2);
  if (infrared_io != 1) {
    return_search();
    return 0;
  }
  puts("満杯だった");
  int notify_pending = 1;
  bool open = false;  // the loop's light level starts at 0: shut
  FailedReadings failed;
  while (open || infrared_io == 1) {
    if (quit_flag == 1) return 0;
    if (state == 0) return break_off_after_lid();
    if (battery_out()) return 0;
    get_infrared(&infrared_io);
    if (infrared_io == 1) {
      puts("満杯中");
      speak(SAY_BIN_FULL);
    }
    // Without news the lid stays as last seen.
    const Lid lid = read_lid(light_fd, light_ref);
    const bool dead = failed.last_too_long(lid);
    if (lid == Lid::kOpen) {
      open = true;
      puts("ふた開いてる");
      speak(SAY_LID_OPEN);
    } else if (lid == Lid::kShut) {
      open = false;
    } else if (open && dead) {
      say_lid_counts_shut();
      open = false;
    }
    if (notify_pending == 1) notify_send();
    clock_sleep(3);
    notify_pending = 0;
  }
  puts("満杯じゃない");
  return_search();
  return 0;
}

// Standing in front of the target, from the stop to the return.
int collect(int light_fd, Sighting& s) {
  puts("ゴミの前まできた");
  request_get_runmode(&run_state, &speed, &dist_move);
  robot_stop();
  set_stay(1);
  const std::optional<int> light_ref = light_reference(light_fd);
  const int ratio_ref = s.ratio;
  timer2_srd_create();
  int wait_count = 0;
  speak(SAY_PUT_RUBBISH_IN);

  for (;;) {
    ++wait_count;
    if (quit_flag == 1) return 0;
    if (state == 0) return break_off_with_timer();
    if (battery_out()) return 0;
    if (trash_timer == 1) return give_up_wait();
    circle_get_cg(&s.cir_x, &s.cir_y, &s.ratio);
    us_f = uss_get_f();
    if (us_f <= foot_cm) {
      // A person's foot stays; a passing leg does not.
      clock_sleep(2);
      us_f = uss_get_f();
      if (us_f <= foot_cm) {
        puts("足だった");
        return give_up_wait();
      }
    }
    // The size measure read before a foot pause still counts.
    if (s.ratio < ratio_ref - ratio_gone_margin) break;
    clock_usleep(100);
    if (wait_count % 2 == 0) speak(SAY_PUT_RUBBISH_IN);
  }

  puts("ゴミ消えた");
  puts("ふた開くの待ち");
  if (quit_flag == 1) return 0;
  if (state == 0) return break_off_with_timer();
  for (;;) {
    if (battery_out()) return 0;
    if (trash_timer == 1) return give_up_wait();
    // Without a reference nothing opens the lid: the timer ends the visit.
    if (read_lid(light_fd, light_ref) == Lid::kOpen) break;
    clock_usleep(100);
    if (quit_flag == 1) return 0;
    if (state == 0) return break_off_with_timer();
  }

  puts("ふた開いた");
  timer2_cancel();
  if (quit_flag == 1) return 0;
  if (state == 0) return break_off_after_lid();
  FailedReadings failed;
  for (;;) {
    if (battery_out()) return 0;
    const Lid lid = read_lid(light_fd, light_ref);
    if (lid == Lid::kShut) break;
    if (failed.last_too_long(lid)) {
      say_lid_counts_shut();
      break;
    }
    clock_usleep(1000);
    if (quit_flag == 1) return 0;
    if (state == 0) return break_off_after_lid();
  }
  // The lid opened, so there is a reference.
  return fullness(light_fd, *light_ref);
}

// From the set-up to an exit of the approach or the arrival.
int approach(int light_fd) {
  Sighting s;
  notify_prepare();
  puts("\n追跡ルーチン開始");
  // Two readings half a second apart that nothing is compared with: kept on
  // purpose, with the second of set-up they take; the battery is tested from
  // the first pass on.
  request_get_batt(&volt);
  clock_usleep(500000);
  request_get_batt(&volt);
  clock_usleep(500000);
  robot_straight(approach_speed, approach_dist);
  clock_usleep(1000);
  if (quit_flag == 1) return 0;

  for (;;) {
    if (battery_out()) return 0;
    circle_get_cg(&s.cir_x, &s.cir_y, &s.ratio);
    if (s.ratio <= ratio_in_view) return target_lost();
    printf("\r赤色を認識(y = %d)  ", s.cir_y);
    circle_flag = 1;
    speed = approach_speed;
    if (quit_flag == 1) return 0;
    if (state == 0) return break_off_approach();
    if (battery_out()) return 0;

    // A switch and an ultrasonic alarm in one pass make two reactions.
    collect_module::answer_alarms(avoid_reaction);

    // This report decides the arrival and becomes the reference at the
    // target; its size measure is not tested against the threshold.
    circle_get_cg(&s.cir_x, &s.cir_y, &s.ratio);
    if (s.cir_y > row_arrived) return collect(light_fd, s);
    puts("直進中");
    // Two pauses in a row, 1 ms then 20 ms: kept as two calls on purpose,
    // the pass's timing and its trace are made of both.
    clock_usleep(1000);
    clock_usleep(20000);
    if (quit_flag == 1) return 0;
  }
}

}  // namespace

extern "C" int routine_trash_detection(void) {
  // The handle belongs to this call: every exit of the routine comes back
  // through here, so it is released whichever way the visit ended.
  const int light_fd = wiringPiI2CSetup(LIGHT_I2C_ADDRESS);
  const int ret = approach(light_fd);
  if (light_fd >= 0) close(light_fd);
  return ret;
}
