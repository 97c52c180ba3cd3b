/* patrol.c -- a robot controller of its own, outside the project's tree,
 * built against an installed binbot: it supplies the flags and services of
 * common/robot.h and the clock seam (a virtual clock: nothing sleeps), runs
 * one patrol search to a target straight ahead, starts and stops the key
 * watch, and binarises a small image. The collection and the avoidance are
 * linked in (with the I2C layer and libcurl behind them) but not run. */
#include <stdio.h>
#include <string.h>

#include "avoid/routine_avoid.h"
#include "collect/notify.h"
#include "collect/routine_trash_detection.h"
#include "common/clock.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "console/key_watch.h"
#include "search/routine_search.h"
#include "sensors/i2c.h"
#include "sensors/light.h"

int vision_red_pixels(void); /* vision.cpp */

/* The flags that the controller owns. */
robot_flag_t quit_flag = 0;
robot_flag_t state = 1;
robot_flag_t trash_timer = 0;
int battery_flag, circle_flag, escape_flag, avoid_flag, stop_flag;

/* A drive whose every motion lasts five polls, a front camera that sees the
 * target dead ahead from the third look on, nothing else in the way. */
static int mode_now, polls_left, turns, looks;
static long long now_us;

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

/* The clock seam, virtual. */
int clock_usleep(useconds_t us) {
  now_us += us;
  return 0;
}
unsigned clock_sleep(unsigned seconds) {
  now_us += 1000000LL * seconds;
  return 0;
}
time_t clock_time(void) { return (time_t)(now_us / 1000000); }
int clock_monotonic(struct timespec *ts) {
  ts->tv_sec = (time_t)(now_us / 1000000);
  ts->tv_nsec = (long)(now_us % 1000000) * 1000;
  return 0;
}

int main(int argc, char **argv) {
  (void)argv;
  /* Linked, not run: the collection and the avoidance with what they need. */
  if (argc > 1) {
    routine_trash_detection();
    routine_avoid(1);
  }
  if (key_watch_create() != 0) {
    fprintf(stderr, "patrol: the key watch did not start\n");
    return 1;
  }
  routine_search();
  key_watch_cancel();
  if (circle_flag != 1 || cir_dir != 0 || looks < 3) {
    fprintf(stderr, "patrol: no target found (circle_flag %d, cir_dir %d, %d looks)\n", circle_flag,
            cir_dir, looks);
    return 1;
  }
  const int red = vision_red_pixels();
  if (red != 4) {
    fprintf(stderr, "patrol: %d red pixels in the 4 x 2 test image, not 4\n", red);
    return 1;
  }
  printf("patrol: target ahead after %d looks and %d turns, %d red pixels\n", looks, turns, red);
  return 0;
}
