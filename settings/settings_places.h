/* settings_places.h -- where a program on the robot looks for a settings
 * file it was not given: the user's configuration folder, then the
 * system's.
 *
 * Only a controller on the robot looks there. The simulator, the campaign
 * and the tests read only the files they are given: a run of theirs must
 * never reach a real service because a settings file lies in someone's
 * home. */
#ifndef BINBOT_SETTINGS_SETTINGS_PLACES_H
#define BINBOT_SETTINGS_SETTINGS_PLACES_H

#include <string>
#include <vector>

namespace binbot::settings {

// Looks a variable up in the environment; nullptr when it is not defined.
using Getenv = const char* (*)(const char*);

// The paths of the settings file NAME ("notify.conf"), first first:
// $XDG_CONFIG_HOME/binbot/NAME ($HOME/.config/binbot/NAME where it is unset,
// empty or not absolute; none where neither is usable), then
// /etc/binbot/NAME.
std::vector<std::string> places(const std::string& name, Getenv getenv);

// The first of the paths that names anything at all (a FIFO or a directory
// there is found, and then refused by read_file, rather than passed over
// for the next place); "" when none does.
std::string first_existing(const std::vector<std::string>& paths);

// The first place of the settings file NAME that exists, by this process's
// environment; "" when there is none.
std::string first_place(const std::string& name);

}  // namespace binbot::settings

#endif
