/* return_search.cpp -- the return to the patrol route.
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
#include "collect/alarms.h"
#include "collect/collect_module.h"
#include "common/clock.h"
#include "common/robot.h"
#include "common/robot_protocol.h"

namespace collect_module {

namespace {

constexpr useconds_t poll_pause_us = 1000;
constexpr unsigned turn_wait_s = 5;

// Stops the back-off for an avoidance manoeuvre, then sends the robot on
// over what is left of dist_move, or stops it if nothing is.
void back_off_reaction(int avoid_code, int& dist_sum) {
  avoid_flag = avoid_code;
  request_get_runmode(&run_state, &speed, &dist_tmp);
  robot_stop();
  clock_usleep(poll_pause_us);
  routine_avoid(avoid_flag);
  // Read back negative while backing: the bookkeeping adds up magnitudes.
  dist_sum += std::abs(dist_tmp);
  const int remaining = dist_move - dist_sum;
  if (remaining > 0)
    robot_back(speed_str, remaining);
  else
    robot_stop();
  clock_sleep(1);
}

int final_turn() {
  robot_stop();
  clock_sleep(1);
  printf("cir_dir = %d\n", cir_dir);
  // Undoes the patrol's turn onto the target by -cir_dir.
  robot_turn(speed_rot, cir_dir);
  // The turn is short; its end is not polled.
  clock_sleep(turn_wait_s);
  circle_flag = 0;
  return 0;
}

}  // namespace

int return_search() {
  puts("巡回ルートへ戻る");
  robot_back(speed_str, dist_move);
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
