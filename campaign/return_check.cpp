/* return_check.cpp -- the return's allowance and the comparison. */
#include "campaign/return_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace campaign {

// Works out how far a return may end from its expected pose, then judges distance and heading each
// against its own limit. With the drive's errors switched off, the base limits stand alone.
Allowance return_allowance(const sim::DriveError& e, double straight_cm, int turn_deg,
                           int coast_speed) {
  Allowance a{1.0, 1.0};
  if (!e.on) return a;
  // The last term is half of speed times brake_s: 20 and 0.5 add 5 cm, a negative speed nothing.
  a.cm += 3 * e.straight * std::fabs(straight_cm) + std::max(coast_speed, 0) * e.brake_s / 2;
  a.deg += 3 * e.turn * std::abs(turn_deg);
  return a;
}

std::string misplaced(const sim::Pose& expected, const sim::Pose& end, const Allowance& a) {
  const double off = std::hypot(end.x - expected.x, end.y - expected.y);
  // Normalised, so that headings of 359 and 1 differ by 2 degrees, not 358.
  const double turn_off = std::fabs(sim::normalize_deg(end.heading - expected.heading));
  if (off <= a.cm && turn_off <= a.deg) return {};
  double h = sim::normalize_deg(expected.heading);
  if (h < 0) h += 360;
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "should end at %.1f,%.1f @%.1f (within %.1f cm and %.1f degrees), ends at "
                "%.1f,%.1f @%.1f",
                expected.x, expected.y, h, a.cm, a.deg, end.x, end.y, end.heading);
  return buf;
}

}  // namespace campaign
