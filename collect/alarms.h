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

// One sensor's alarm code: logged and answered with react(code), or, when
// there is none, avoid_flag cleared.
template <class React>
void answer_alarm(int code, const char* front_line, const char* rear_line, React& react) {
  if (code == 1) {
    puts(front_line);
    react(1);
  } else if (code == 2) {
    puts(rear_line);
    react(2);
  } else {
    avoid_flag = 0;
  }
}

// The contact switches, then the ultrasonic sensors. Both are looked at, so
// one pass can hold two reactions.
template <class React>
void answer_alarms(React react) {
  sw_det = io_sw_detection();
  answer_alarm(sw_det, "前方スイッチ反応=1", "後方スイッチ反応", react);
  uss_det = uss_detection(&us_f, &us_b, &us_l, &us_r);
  answer_alarm(uss_det, "前方超音波反応", "後方超音波反応", react);
}

}  // namespace collect_module

#endif
