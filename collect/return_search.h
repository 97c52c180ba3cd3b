/* return_search.h -- the return to the patrol route. Private to the
 * collection module: only its sources and its tests include this header. */
#ifndef BINBOT_COLLECT_RETURN_SEARCH_H
#define BINBOT_COLLECT_RETURN_SEARCH_H

namespace collect_module {

// Backs out by dist_move at speed_str, answering alarms with routine_avoid,
// then turns by cir_dir at speed_rot. Returns 0 on every exit. Its symbol is
// the plain C name collect_return_search, so that a simulated controller can
// watch the return begin and end by a link-time wrap of that name.
int return_search() __asm__("collect_return_search");

}  // namespace collect_module

#endif
