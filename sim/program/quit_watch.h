/* quit_watch.h -- the simulated robot controller's answer to a quit key:
 * it starts the console key watch and ends the run once quit_flag is 1. */
#ifndef BINBOT_SIM_QUIT_WATCH_H
#define BINBOT_SIM_QUIT_WATCH_H

#include "sim/controller/controller.h"
#include "sim/world/world.h"

namespace sim {

// Listens to the world's waits: at the first wait that ends with quit_flag
// at 1 the routine in progress is left its own test of the flag (the
// routines that poll it return at once); if a further wait comes, the
// routine does not read the flag (the patrol), and the controller stops the
// drive, says so and ends the program through `end` (stop_run).
void watch_quit_flag(World& w, RunEnd end = {});

// watch_quit_flag, then the key watch, as the robot controller starts it
// before the first routine.
void start_quit_watch(World& w, RunEnd end = {});

}  // namespace sim

#endif
