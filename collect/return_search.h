/* return_search.h -- the return to the patrol route and the contact-switch
 * classification. Private to the collection module: only its sources and
 * its tests include this header. */
#ifndef BINBOT_COLLECT_RETURN_SEARCH_H
#define BINBOT_COLLECT_RETURN_SEARCH_H

#include <cstdio>

#include "common/robot.h"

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

// One look at the obstacle sensors: the contact switches, then the
// ultrasonic sensors, each alarm logged and answered with react(avoid code).
// Both are looked at, so one pass can hold two reactions; a sensor without an
// alarm sets avoid_flag to 0.
template <class React>
void answer_alarms(React react) {
  sw_det = io_sw_detection();
  if (sw_det == 1) {
    puts("前方スイッチ反応=1");
    react(1);
  } else if (sw_det == 2) {
    puts("後方スイッチ反応");
    react(2);
  } else {
    avoid_flag = 0;
  }
  uss_det = uss_detection(&us_f, &us_b, &us_l, &us_r);
  if (uss_det == 1) {
    puts("前方超音波反応");
    react(1);
  } else if (uss_det == 2) {
    puts("後方超音波反応");
    react(2);
  } else {
    avoid_flag = 0;
  }
}

}  // namespace collect_module

#endif
