/* collect_module.h -- what the sources of the collection module share among
 * themselves: the back-off bookkeeping and the module's battery test.
 * Private to the module: only its sources and its tests include it. */
#ifndef BINBOT_COLLECT_COLLECT_MODULE_H
#define BINBOT_COLLECT_COLLECT_MODULE_H

#include "common/battery.h"
#include "common/robot.h"

namespace collect_module {

extern int dist_move;  // back-off distance: the last approach run's progress
extern int run_state;  // run mode last read back

constexpr double batt_low = 2.5;

// The collection's battery test: its second limit is the bat setting, read
// afresh at every test.
inline bool battery_out() { return robot::battery_out(batt_low, bat); }

}  // namespace collect_module

#endif
