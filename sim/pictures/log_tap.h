/* log_tap.h -- the routines' log lines, stamped with virtual time, for the
 * replay page.
 *
 * The routines print with printf and puts on stdout. While the tap is in,
 * stdout is a stream of its own that passes every byte on, unchanged and in
 * order, to the stream stdout was, and hands each finished line to the
 * recording with the virtual time at which its first character came. Lines
 * printed by another thread (the key watch) carry the time of the routines'
 * last line: that thread has no business reading the world's clock. */
#ifndef BINBOT_SIM_LOG_TAP_H
#define BINBOT_SIM_LOG_TAP_H

#include "sim/pictures/recording.h"
#include "sim/world/world.h"

namespace sim {

// Puts the tap in front of stdout; the calling thread is the one whose
// lines are stamped with the world's clock. False if the stream cannot be
// made (stdout is left as it was).
bool tap_log(World& w, Recording& r);
// Hands over an unfinished last line, flushes, and puts stdout back.
void untap_log();

}  // namespace sim

#endif
