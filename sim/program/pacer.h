/* pacer.h -- a run in real time: after each wait the routines' thread sleeps
 * until the wall clock has caught up with the virtual one, at
 * Config::realtime virtual seconds per wall second. */
#ifndef BINBOT_SIM_PACER_H
#define BINBOT_SIM_PACER_H

#include "sim/world/world.h"

namespace sim {

// Adds the pace to w when its config asks for one (Config::realtime > 0).
// Added before the quit watch, so that a quit key lets a long wait go.
void pace_in_real_time(World& w);

}  // namespace sim

#endif
