/* routine_trash_detection.cpp -- target approach and collection at the target.
 *
 * This module owns the collection settings and the sensor readings that the
 * service calls write back. */
#include "collect/routine_trash_detection.h"

#include "collect/return_search.h"
#include "common/robot.h"

int speed_str = 20;
int speed_rot = 30;
double bat = 5.0;

double volt;
int speed;
int dist;
int dist_tmp;
int us_f, us_b, us_l, us_r;
int uss_det;
int sw_det;

namespace collect_module {
int dist_move;
int run_state;
}  // namespace collect_module
