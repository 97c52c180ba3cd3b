// settings.cpp -- the settings library's entry for alone.c, in C: how many
// places a controller on the robot looks for a settings file.
#include <cstdlib>

#include "settings/settings_places.h"

extern "C" int settings_place_count(void) {
  const auto getenv = [](const char* name) -> const char* { return std::getenv(name); };
  return static_cast<int>(binbot::settings::places("notify.conf", getenv).size());
}
