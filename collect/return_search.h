/* return_search.h -- the return to the patrol route. Private to the
 * collection module: only its sources and its tests include this header. */
#ifndef BINBOT_COLLECT_RETURN_SEARCH_H
#define BINBOT_COLLECT_RETURN_SEARCH_H

namespace collect_module {

// Backs out by dist_move at speed_str, answering alarms with routine_avoid,
// then turns by cir_dir at speed_rot. Returns 0 on every exit.
int return_search();

}  // namespace collect_module

#endif
