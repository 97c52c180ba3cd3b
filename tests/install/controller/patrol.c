/* patrol.c -- a robot controller of its own, outside the project's tree,
 * built against an installed binbot: it supplies the flags and services of
 * common/robot.h (services.c) and the clock seam (a virtual clock: nothing
 * sleeps), runs one patrol search to a target straight ahead, starts and
 * stops the key watch, and binarises a small image. The collection and the avoidance are
 * linked in (with the I2C layer and libcurl behind them) but not run. */
#include <stdio.h>
#include <string.h>

#include "avoid/routine_avoid.h"
#include "collect/notify.h"
#include "collect/notify_settings.h"
#include "collect/routine_trash_detection.h"
#include "common/clock.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "console/key_watch.h"
#include "controller.h"
#include "search/routine_search.h"
#include "sensors/i2c.h"
#include "sensors/light.h"

int vision_red_pixels(void); /* vision.cpp */

/* The clock seam, virtual. */
static long long now_us;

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
  /* No settings file: forgetting none is the one call that needs none. */
  if (notify_load_config(NULL) != 0) {
    fprintf(stderr, "patrol: notify_load_config(NULL) failed\n");
    return 1;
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
