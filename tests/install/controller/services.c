/* services.c -- the flags and services of common/robot.h as the outside
 * controller supplies them: a drive whose every motion lasts five polls, a
 * front camera that sees the target dead ahead from the third look on,
 * nothing else in the way. Shared by the patrol and by the programs that
 * link one library alone (alone.c). */
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "controller.h"

/* The flags that the controller owns. */
robot_flag_t quit_flag = 0;
robot_flag_t state = 1;
robot_flag_t trash_timer = 0;
int battery_flag, circle_flag, escape_flag, avoid_flag, stop_flag;

static int mode_now, polls_left;
int turns, looks;

void request_set_runmode(int mode, int run_speed, int amount) {
  (void)run_speed;
  (void)amount;
  if (mode == RUN_TURN) ++turns;
  mode_now = mode;
  polls_left = 5;
}
void request_get_runmode(int *mode, int *run_speed, int *distance) {
  if (mode_now != RUN_STOP && --polls_left <= 0) mode_now = RUN_STOP;
  *mode = mode_now;
  *run_speed = 0;
  *distance = 0;
}
void request_get_batt(double *voltage) { *voltage = 12.0; }
void clear_run_flag(void) {}
void set_stay(int stay) { (void)stay; }
void position_rotate(double angle) { (void)angle; }
void circle_get_cg(int *x, int *y, int *ratio) {
  ++looks;
  *x = 160;
  *y = 100;
  *ratio = looks >= 3 ? 10 : 0;
}
void circle_get_cg2(int *x, int *y, int *ratio) { *x = *y = *ratio = 0; }
int uss_detection(int *front, int *back, int *left, int *right) {
  *front = *back = *left = *right = 300;
  return 0;
}
int uss_get_f(void) { return 300; }
void io_get_sw(int *sw1, int *sw2, int *sw3, int *sw4, int *sw5, int *sw6, int *sw7, int *sw8) {
  *sw1 = *sw2 = *sw3 = *sw4 = *sw5 = *sw6 = *sw7 = *sw8 = 0;
}
void get_infrared(int *full) { *full = 0; }
void speak(int code) { (void)code; }
void timer2_srd_create(void) {}
void timer2_cancel(void) {}
void clear_trash_timer(void) { trash_timer = 0; }
