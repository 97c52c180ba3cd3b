/* return_search.cpp -- the return to the patrol route, and the reduction of
 * the eight contact switches to one alarm code.
 *
 * The back-off drives backwards over dist_move. A contact or ultrasonic
 * alarm stops it for an avoidance manoeuvre, which brings the robot back to
 * where it stopped; the back-off then goes on over the part not yet covered.
 * The drive reads a backward run's distance back as negative, so the
 * bookkeeping adds up magnitudes. Last comes the turn by cir_dir that undoes
 * the patrol's turn toward the target.
 */
#include "collect/return_search.h"

#include <cstdio>
#include <cstdlib>

#include "avoid/routine_avoid.h"
#include "common/clock.h"
#include "common/robot.h"

namespace collect_module {

namespace {

constexpr double batt_low = 2.5;
constexpr useconds_t poll_pause_us = 1000;
constexpr unsigned turn_wait_s = 5;

// Stops the back-off for an avoidance manoeuvre, then sends the robot on
// over what is left of dist_move, or stops it if nothing is.
void back_off_reaction(int avoid_code, int& dist_sum) {
  avoid_flag = avoid_code;
  request_get_runmode(&run_state, &speed, &dist_tmp);
  request_set_runmode(0, 0, 0);
  clock_usleep(poll_pause_us);
  routine_avoid(avoid_flag);
  dist_sum += std::abs(dist_tmp);
  const int remaining = dist_sum - dist_move;
  if (remaining < 0)
    request_set_runmode(1, speed_str, remaining);
  else
    request_set_runmode(0, 0, 0);
  clock_sleep(1);
}

int final_turn() {
  request_set_runmode(0, 0, 0);
  clock_sleep(1);
  printf("cir_dir = %d\n", cir_dir);
  request_set_runmode(2, speed_rot, cir_dir);
  // The turn is short; its end is not polled.
  clock_sleep(turn_wait_s);
  circle_flag = 0;
  return 0;
}

}  // namespace

bool battery_out() {
  request_get_batt(&volt);
  if (volt <= batt_low) {
    battery_flag = 1;
    return true;
  }
  if (volt <= bat) {
    battery_flag = 2;
    return true;
  }
  return false;
}

int io_sw_detection() {
  int sw[8];
  io_get_sw(&sw[0], &sw[1], &sw[2], &sw[3], &sw[4], &sw[5], &sw[6], &sw[7]);
  for (int k = 0; k < 4; ++k)
    if (sw[k] == 0) return 1;
  for (int k = 4; k < 8; ++k)
    if (sw[k] == 0) return 2;
  return 0;
}

int return_search() {
  puts("巡回ルートへ戻る");
  request_set_runmode(1, speed_str, -dist_move);
  clock_sleep(1);
  if (quit_flag == 1) return 0;

  int dist_sum = 0;
  for (;;) {
    if (battery_out()) return 0;

    answer_alarms([&dist_sum](int code) { back_off_reaction(code, dist_sum); });

    clock_sleep(1);
    request_get_runmode(&run_state, &speed, &dist);
    if (run_state == 0) return final_turn();
    clock_usleep(poll_pause_us);
    if (quit_flag == 1) return 0;
  }
}

}  // namespace collect_module
