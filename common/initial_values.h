/* initial_values.h -- the values the settings have at program start. The
 * modules that define the settings take them from here, and so do the tests
 * that put the shared state back between cases. Every other shared variable
 * and flag starts at zero. */
#ifndef BINBOT_COMMON_INITIAL_VALUES_H
#define BINBOT_COMMON_INITIAL_VALUES_H

namespace initial_values {

constexpr int speed_str = 20;  // back-off speed of the return to the route
constexpr int speed_rot = 30;  // final-turn speed of the return to the route
constexpr double bat = 5.0;    // the collection's second battery limit
constexpr int threshold = 30;  // the avoidance module's; read by nobody

}  // namespace initial_values

#endif
