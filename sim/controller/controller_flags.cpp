/* controller_flags.cpp -- the flags that the robot controller owns. */
#include "common/robot.h"

robot_flag_t quit_flag{0};
robot_flag_t state{1};
robot_flag_t trash_timer{0};
int battery_flag;
int circle_flag;
int escape_flag;
int avoid_flag;
int stop_flag;
