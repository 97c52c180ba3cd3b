/* key_watch_internal.h -- what the key watch's tests reach inside the module:
 * not part of its interface, and no controller needs it. */
#ifndef BINBOT_CONSOLE_KEY_WATCH_INTERNAL_H
#define BINBOT_CONSOLE_KEY_WATCH_INTERNAL_H

#include <pthread.h>

namespace key_watch_internal {

// The name the creation line gives a scheduling policy value.
const char* policy_name(int policy);
// The thread of the last successful key_watch_create, for a test to join,
// which the controller never does.
pthread_t watch_thread();

}  // namespace key_watch_internal

#endif
