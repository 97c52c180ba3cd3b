/* routine_avoid.cpp -- the avoidance manoeuvre.
 *
 * After a front alarm the robot backs away 35 cm, after a rear alarm it moves
 * ahead 35 cm; an ultrasonic alarm on the way stops that run early. It then
 * announces itself, waits until the ultrasonic sensors are quiet and drives
 * back over the distance it moved, so that the caller can carry on from
 * where the manoeuvre began. Quit and a low battery end it at once, with the
 * drive left as it is.
 *
 * The distance read back at an alarm is signed like the run (negative while
 * backing away), so its negation is the way back.
 */
#include "avoid/routine_avoid.h"

#include <cstdio>

#include "common/battery.h"
#include "common/clock.h"
#include "common/initial_values.h"
#include "common/robot.h"
#include "common/robot_protocol.h"

int threshold = initial_values::threshold;
int dist_ref;

namespace {

constexpr int evasive_dist = 35;   // cm, backward after a front alarm, forward after a rear one
constexpr int evasive_speed = 30;  // cm/s
constexpr int return_speed = 20;
constexpr double batt_low = 2.5;
constexpr double batt_second = 5.0;
constexpr useconds_t poll_pause_us = 1000;

// The manoeuvre's second limit is its own: the collection's bat setting is
// not consulted here.
bool ends_here() { return quit_flag == 1 || robot::battery_out(batt_low, batt_second); }

int avoid(int avoid_code) {
  puts("\n 回避ルーチン開始");
  stop_flag = 0;

  if (avoid_code == 1 || avoid_code == 2) {
    int run_state = 0;
    int uss_f = 0, uss_b = 0, uss_l = 0, uss_r = 0;
    const int commanded = avoid_code == 1 ? -evasive_dist : evasive_dist;

    // Only a backing manoeuvre looks at quit before it moves: a forward one
    // (after a rear alarm) first gets clear of what is behind it, and looks
    // after its first pause.
    if (avoid_code == 1 && quit_flag == 1) return 0;
    dist_ref = commanded;
    puts(avoid_code == 1 ? "回避モード : 後退" : "回避モード : 直進");
    robot_straight(evasive_speed, dist_ref);
    clock_sleep(1);

    bool stopped_early = false;
    for (;;) {
      if (ends_here()) return 0;
      if (uss_detection(&uss_f, &uss_b, &uss_l, &uss_r) > 0) {
        // The way back is the way covered so far, read before the stop.
        request_get_runmode(&run_state, &speed, &dist_ref);
        puts("ぶつかりそうな為停止");
        clock_usleep(poll_pause_us);
        robot_stop();
        stopped_early = true;
        clear_run_flag();
        break;
      }
      request_get_runmode(&run_state, &speed, &dist);
      if (run_state == 0) {
        clear_run_flag();
        break;
      }
      clock_usleep(poll_pause_us);
    }

    speak(SAY_EXCUSE_ME);
    clock_sleep(2);

    // A negative reading is no alarm, but not the all-clear either. The
    // battery limits are those of every other loop: a critically low battery
    // is reported as such while waiting, too.
    for (;;) {
      if (ends_here()) return 0;
      if (uss_detection(&uss_f, &uss_b, &uss_l, &uss_r) == 0) break;
      clock_usleep(poll_pause_us);
    }

    puts("障害物なしを確認");
    if (!stopped_early) dist_ref = commanded;
    puts("復帰開始");
    robot_straight(return_speed, -dist_ref);  // back over what the run covered

    for (;;) {
      if (ends_here()) return 0;
      request_get_runmode(&run_state, &speed, &dist);
      if (run_state == 0) break;
      clock_usleep(poll_pause_us);
    }
    clear_run_flag();
  }

  puts("復帰終わり");
  robot_stop();
  clock_sleep(1);
  return 0;
}

}  // namespace

extern "C" int routine_avoid(int avoid_code) { return avoid(avoid_code); }
