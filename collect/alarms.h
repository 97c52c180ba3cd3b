/* alarms.h -- one look at the obstacle sensors, for the approach and the
 * back-off: the eight contact switches reduced to one alarm code, then the
 * ultrasonic sensors. Private to the collection module. */
#ifndef BINBOT_COLLECT_ALARMS_H
#define BINBOT_COLLECT_ALARMS_H

#include <cstdio>

#include "common/robot.h"

namespace collect_module {

// 0 no contact, 1 a front switch in contact, 2 only a rear one.
int io_sw_detection();

// The contact switches, then the ultrasonic sensors, each alarm logged and
// answered with react(avoid code). Both are looked at, so one pass can hold
// two reactions; a sensor without an alarm sets avoid_flag to 0.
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
