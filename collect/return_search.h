/* return_search.h -- the return to the patrol route and the contact-switch
 * classification. Private to the collection module: only its sources and
 * its tests include this header. */
#ifndef BINBOT_COLLECT_RETURN_SEARCH_H
#define BINBOT_COLLECT_RETURN_SEARCH_H

namespace collect_module {

// Shared between the sources of the collection module only.
extern int dist_move;  // back-off distance: the last approach run's progress
extern int run_state;  // run mode last read back

// The collection's battery test: reads volt; true when the routine has to
// return at once, with battery_flag 1 (at or below 2.5) or 2 (at or below
// bat, read afresh).
bool battery_out();
// 0 no contact, 1 a front switch in contact, 2 only a rear one.
int io_sw_detection();
// Backs out by dist_move at speed_str, answering alarms with routine_avoid,
// then turns by cir_dir at speed_rot. Returns 0 on every exit.
int return_search();

}  // namespace collect_module

#endif
