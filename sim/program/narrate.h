/* narrate.h -- the simulator's own lines on stderr: what the robot does and
 * what it sees, stamped with virtual time. stdout stays the routines' log. */
#ifndef BINBOT_SIM_NARRATE_H
#define BINBOT_SIM_NARRATE_H

#include "sim/world/world.h"

namespace sim {

// printf-style; prints only when the world's config asks for narration.
void narrate(const World& w, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace sim

#endif
