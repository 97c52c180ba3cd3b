/* robot_protocol.h -- what the values passed through the robot services of
 * common/robot.h mean: run modes, the sign of a motion, the announcement
 * codes, the camera's in-view threshold and its image. Routines and
 * controller agree on these; robot.h declares only what the controller
 * supplies.
 *
 * Signs, once for every motion request and read-back:
 *   - a straight run goes over a signed distance in cm: positive forward,
 *     negative backward; the distance read back during a run is signed the
 *     same way (negative while backing);
 *   - a turn goes by a signed angle in degrees: positive counter-clockwise
 *     seen from above. A camera's bearing grows clockwise (toward column
 *     320), so a turn by minus the bearing brings a front target onto the
 *     axis, and a turn by plus the bearing undoes it.
 *
 * Plain C, like robot.h, so that a controller written in C can use it. */
#ifndef BINBOT_COMMON_ROBOT_PROTOCOL_H
#define BINBOT_COMMON_ROBOT_PROTOCOL_H

#include "common/robot.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Run modes of request_set_runmode and request_get_runmode. */
enum robot_run_mode {
  RUN_STOP = 0,     /* sent as (0, 0, 0); read back once a motion has ended */
  RUN_STRAIGHT = 1, /* amount: signed distance, cm */
  RUN_TURN = 2      /* amount: signed angle, degrees counter-clockwise */
};

/* Announcement codes of speak. */
enum robot_announcement {
  SAY_EXCUSE_ME = 1,      /* after an avoidance stop */
  SAY_PUT_RUBBISH_IN = 2, /* while waiting at a target, repeated */
  SAY_LID_OPEN = 3,       /* while the lid stands open at a full bin */
  SAY_THANK_YOU = 4,      /* once the lid has closed */
  SAY_BIN_FULL = 5        /* while the bin reads full */
};

/* A camera's size measure above this: the red target is in view. */
#define TARGET_IN_VIEW_RATIO 3

/* A camera's image is this many columns wide, the middle one on its axis,
 * and spans this many degrees; columns grow clockwise. */
#define CAMERA_COLUMNS 320
#define CAMERA_FIELD_OF_VIEW_DEG 60

/* Motion requests. Each returns at once; the motion runs on while the
 * caller polls request_get_runmode, and a new request replaces it. */
static inline void robot_stop(void) { request_set_runmode(RUN_STOP, 0, 0); }
static inline void robot_straight(int run_speed, int cm) {
  request_set_runmode(RUN_STRAIGHT, run_speed, cm);
}
/* Backward by cm (0 or more): a straight run over -cm. */
static inline void robot_back(int run_speed, int cm) {
  request_set_runmode(RUN_STRAIGHT, run_speed, -cm);
}
static inline void robot_turn(int turn_speed, int degrees_ccw) {
  request_set_runmode(RUN_TURN, turn_speed, degrees_ccw);
}

#ifdef __cplusplus
}
#endif

#endif /* BINBOT_COMMON_ROBOT_PROTOCOL_H */
