/* light_sim_settings.h -- the environment settings of test_light_sim. */
#ifndef BINBOT_TOOLS_LIGHT_SIM_SETTINGS_H
#define BINBOT_TOOLS_LIGHT_SIM_SETTINGS_H

#include <string>
#include <vector>

#include "sim/program/cli.h"

struct LightSimSettings {
  double speed = 1.0;                           // virtual seconds per wall second; 0: unpaced
  double stop_s = -1;                           // < 0: runs until stopped from outside
  double unplug_from_s = -1, unplug_to_s = -1;  // from < 0: never unplugged
  std::string trace_path;
};

// BINBOT_SIM_SPEED, BINBOT_SIM_SECONDS, BINBOT_SIM_UNPLUG, BINBOT_SIM_TRACE.
std::vector<cli::Option> light_sim_setting_table(LightSimSettings* s);

#endif
