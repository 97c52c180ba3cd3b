/* plant_wrong_turn.cpp -- a planted fault for the campaign's own test: the
 * final turn of the return to the route goes the wrong way. Linked with
 * --wrap=request_set_runmode into a campaign of its own; the campaign must
 * report it. */
#include "campaign/run.h"
#include "common/robot.h"

extern "C" void __real_request_set_runmode(int mode, int run_speed, int amount);
extern "C" void __wrap_request_set_runmode(int mode, int run_speed, int amount) {
  if (mode == 2 && campaign::watching_return()) amount = -amount;
  __real_request_set_runmode(mode, run_speed, amount);
}
