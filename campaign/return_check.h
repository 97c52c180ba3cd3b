/* return_check.h -- where a return to the patrol route has to leave the
 * robot, and how far off it may be: 1 cm and 1 degree, plus three standard
 * deviations of the drive's modelled errors over the runs that led there
 * (the world cuts its errors at three), plus the coast of the one stop that
 * cut a run short. */
#ifndef BINBOT_CAMPAIGN_RETURN_CHECK_H
#define BINBOT_CAMPAIGN_RETURN_CHECK_H

#include <string>

#include "sim/world/world.h"

namespace campaign {

struct Allowance {
  double cm = 0, deg = 0;
};

// straight_cm: the wheel distance of the straight runs between the
// reference pose and the end; turn_deg: the final turn; coast_speed: the
// speed of the run a stop cut short on the way (0: none).
Allowance return_allowance(const sim::DriveError& e, double straight_cm, int turn_deg,
                           int coast_speed);

// "" when `end` lies within `a` of `expected`, else what is off, in words.
std::string misplaced(const sim::Pose& expected, const sim::Pose& end, const Allowance& a);

}  // namespace campaign

#endif
