/* evasive_run.h -- the avoidance manoeuvre's evasive run: how far and how
 * fast the robot moves away from an alarm. Named once here because the
 * simulator's recording tells the manoeuvre from the collection's own runs
 * by exactly this run (the collection drives at speed 20). */
#ifndef BINBOT_AVOID_EVASIVE_RUN_H
#define BINBOT_AVOID_EVASIVE_RUN_H

namespace avoid_module {

constexpr int evasive_dist = 35;   // cm, backward after a front alarm, forward after a rear one
constexpr int evasive_speed = 30;  // cm/s

}  // namespace avoid_module

#endif
