/* angles.h -- degrees, the simulator's unit for headings and bearings, and
 * the radians that the trigonometry wants. */
#ifndef BINBOT_SIM_ANGLES_H
#define BINBOT_SIM_ANGLES_H

#include <numbers>

namespace sim {

inline constexpr double kRadPerDeg = std::numbers::pi / 180.0;

}  // namespace sim

#endif
