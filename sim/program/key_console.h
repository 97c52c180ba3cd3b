/* key_console.h -- the console as the simulated controller hands it to the
 * key watch.
 *
 * The key watch prints its start line and then reads standard input a byte
 * at a time, on a thread of its own. If the routines' log began before those
 * lines were out, stdout (and the replay page) would depend on the two
 * threads' timing. So stdin becomes a stream of the controller's over
 * descriptor 0: every read the key watch makes comes through it, a byte at a
 * time as before, and the controller learns when the key watch waits for a
 * key that has not come, or has ended.
 *
 * BINBOT_SIM_KEY_WATCH_DELAY=S (a test hook) holds the key watch back S
 * seconds of wall time before its first read, as a busy machine may. */
#ifndef BINBOT_SIM_KEY_CONSOLE_H
#define BINBOT_SIM_KEY_CONSOLE_H

namespace sim {

// Puts the stream in front of descriptor 0, before the key watch starts.
// False if it cannot be made (stdin is left as it was).
bool hand_console_over();

// Returns once the key watch waits for a key that has not come, has answered
// a key that was there before it started, or has ended: from then on it
// prints only when a key comes. At once if the console was not handed over.
void wait_for_key_watch();

}  // namespace sim

#endif
