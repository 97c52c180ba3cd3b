/* c_controller.c -- a robot controller written in C links the behaviour
 * modules: the headers compile as C11 and the routines and flags have C
 * linkage. Runs one patrol against the simulated services. */
#include <stdio.h>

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

int main(void) {
  state = 1;
  quit_flag = 0;
  if (routine_search() != 0 || circle_flag != 1) {
    fprintf(stderr, "patrol did not end on a target (circle_flag %d)\n", circle_flag);
    return 1;
  }
  if (speed_str != 20 || speed_rot != 30 || bat != 5.0 || threshold != 30) {
    fprintf(stderr, "settings not at their initial values\n");
    return 1;
  }
  /* The controller stops the drive with the protocol's own words. */
  robot_stop();
  {
    int mode = -1, run_speed = -1, distance = -1;
    request_get_runmode(&mode, &run_speed, &distance);
    if (mode != RUN_STOP) {
      fprintf(stderr, "drive not stopped (run mode %d)\n", mode);
      return 1;
    }
  }
  printf("C controller: patrol ended facing the target, cir_dir %d\n", cir_dir);
  return 0;
}
