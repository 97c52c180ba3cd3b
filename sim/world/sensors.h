/* sensors.h -- the simulated obstacle sensors (contact switches, ultrasonic
 * sensors) and the hooks through which tests shape what the routines meet:
 * obstacles that come and go, scripted readings, a battery that sags.
 *
 * Contact switches: eight bumper segments on the rim, each covering 45
 * degrees around its angle (degrees from the heading, counter-clockwise):
 *   front  sw1 +67.5  sw2 +22.5  sw3 -22.5  sw4 -67.5   (left to right)
 *   rear   sw5 +112.5 sw6 +157.5 sw7 -157.5 sw8 -112.5  (left to right)
 * A switch reads 0 while a wall or an obstacle is closer than kContactGap to
 * the rim at a point within its segment (the point of the rim nearest to
 * that wall or obstacle), 1 otherwise. Together they cover the whole rim: a
 * contact exactly abeam closes a front and a rear switch.
 *
 * Ultrasonic sensors: one ray each, front, back, left and right, from the
 * robot's centre; the distance is from the rim to the nearest wall or
 * obstacle along the ray, in whole cm (truncated), at most 400. The alarm
 * code is 1 while the front distance is below kUltrasonicAlarm, else 2 while
 * the back distance is, else 0.
 */
#ifndef BINBOT_SIM_SENSORS_H
#define BINBOT_SIM_SENSORS_H

#include <cstddef>
#include <cstdint>

#include "sim/world/world.h"

namespace sim {

// Below this the ultrasonic sensors alarm. Shorter than the avoidance
// manoeuvre's evasive run of 35 cm, so that a run that backs away from a
// contact leaves the alarm zone; longer than the 20 cm that the back-off
// covers between two of its checks, so that an obstacle on the ray is heard
// before it is touched.
constexpr int kUltrasonicAlarm = 25;  // cm

constexpr double kSwitchAngle[8] = {67.5, 22.5, -22.5, -67.5, 112.5, 157.5, -157.5, -112.5};
constexpr double kSwitchHalfWidth = 22.5;  // degrees either side of its angle

constexpr SwitchReport kSwitchesFree = {1, 1, 1, 1, 1, 1, 1, 1};

// Which groups of switches are in contact: 0 none, 1 front, 2 rear, 3 both.
int contact_group(const SwitchReport& s);

// ---- readings ----
// From the geometry of the room alone.
UltrasonicReport ultrasonic_geometry(const World& w);
SwitchReport switches_geometry(const World& w);
// What the services report: the world's script where one is set, else the
// geometry.
UltrasonicReport ultrasonic(const World& w);
SwitchReport contact_switches(const World& w);

// ---- hooks for tests and scenarios ----
// Puts an obstacle into the room from virtual time from_us on (at once if
// that has passed) and takes it away at until_us (never if negative): a
// person who stands in the way for a while. Returns its index in
// World::obstacles().
std::size_t place_obstacle(World& w, const Obstacle& o, std::int64_t from_us = 0,
                           std::int64_t until_us = -1);
// Takes obstacle `index` away at t_us (at once if that has passed).
void remove_obstacle(World& w, std::size_t index, std::int64_t t_us = 0);

// Readings taken at a virtual time in [from_us, until_us) report r (or s)
// instead of what was reported before the call; scripts stack, the latest
// one wins inside its window.
void script_ultrasonic(World& w, std::int64_t from_us, std::int64_t until_us,
                       const UltrasonicReport& r);
void script_switches(World& w, std::int64_t from_us, std::int64_t until_us, const SwitchReport& s);

// The battery reads `volts` from t_us on and drains from there at the
// configured rate (set battery_drain_per_hour to 0 for an exact reading).
void battery_sag_at(World& w, std::int64_t t_us, double volts);

}  // namespace sim

#endif
