/* routine_trash_detection.h -- approach to the red target and the collection
 * at it, ending with the return to the patrol route. */
#ifndef BINBOT_COLLECT_ROUTINE_TRASH_DETECTION_H
#define BINBOT_COLLECT_ROUTINE_TRASH_DETECTION_H

#ifdef __cplusplus
extern "C" {
#endif

/* Returns 0 on every exit; how it ended is told by battery_flag,
 * circle_flag, escape_flag and the robot's position. */
int routine_trash_detection(void);

#ifdef __cplusplus
}
#endif

#endif
