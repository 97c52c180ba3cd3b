/* pose_dump.h -- what the tests check the pictures against: the world's own
 * pose and the readings the routines got, written as the run goes. */
#ifndef BINBOT_SIM_POSE_DUMP_H
#define BINBOT_SIM_POSE_DUMP_H

#include "sim/world/world.h"

namespace sim {

// BINBOT_SIM_POSE_DUMP=FILE: the world's own pose, every
// BINBOT_SIM_POSE_EVERY seconds of virtual time (default 0.25), one line
// each: "t_us x y heading", then what the routines had read from each
// service before that moment, as "name=value,value...": battery, run,
// front, rear, ultrasonic (the front from either call), switches, infrared,
// light (the count the bus read), timer; and lid (1 open) and fill (0..1)
// as the world says them. For tests that check the pictures against the
// world. False if the file cannot be opened.
bool pose_dump_begin(World& w);
// Writes out what the dump holds back.
void pose_dump_flush();

}  // namespace sim

#endif
