/* narration.h -- the simulator's own lines on stderr: what the robot does and
 * what it sees, stamped with virtual time and the robot's pose. A listener
 * of the run: it prints the story's lines as they are told, the routines'
 * run requests, and each change of what the cameras, the ultrasonic sensors
 * and the contact switches report. stdout stays the routines' log. */
#ifndef BINBOT_SIM_NARRATION_H
#define BINBOT_SIM_NARRATION_H

#include "sim/world/world.h"

namespace sim {

// Adds the narration to w when its config asks for it (Config::narrate).
void narrate_on_stderr(World& w);

}  // namespace sim

#endif
