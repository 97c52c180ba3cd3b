/* routine_avoid.cpp -- the avoidance manoeuvre. */
#include "avoid/routine_avoid.h"

#include "common/robot.h"

int threshold = 30;
int dist_ref;
