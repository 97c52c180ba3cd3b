/* options.h -- binbot-sim's command line: what a run is asked to be. */
#ifndef BINBOT_SIM_OPTIONS_H
#define BINBOT_SIM_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/program/cli.h"
#include "sim/world/world.h"

namespace sim {

// An obstacle that stands in the room for a while (a person in the way).
// Its times are virtual microseconds, as the world keeps them: the checks on
// them (after its start, clear of the start pose) hold for the times the run
// will use.
struct TimedObstacle {
  Obstacle o;
  std::int64_t from_us = 0, until_us = -1;  // until_us < 0: all the run
};

struct RunOptions {
  Config cfg;
  std::vector<TimedObstacle> obstacles;
  std::string trace_path;
  // The run's pictures and its sound (sim/pictures/pictures.h).
  std::string svg_path, html_path, audio_path;
  std::string config_path;
  int visits = 3;
  cli::Then then = cli::Then::kRun;  // --help, --version, --bash-completion
};

// Sets the defaults of a run the command line has not touched yet.
void default_run_options(RunOptions* o);

// Every option of binbot-sim, each writing into *o. A new option is one more
// entry here; --help and the refusals follow from it.
std::vector<cli::Option> run_option_table(RunOptions* o);

// The whole --help text.
std::string run_usage(const std::vector<cli::Option>& table);

// default_run_options, then argv read against the table: nullopt, or the
// line that refuses an argument.
std::optional<std::string> parse_run_options(int argc, const char* const* argv, RunOptions* o);

// The robot cannot start inside an obstacle, nor touching one: an obstacle
// there from the start is refused with the line returned (nullopt: clear).
std::optional<std::string> obstacle_on_start(const Pose& start,
                                             const std::vector<TimedObstacle>& obstacles);

}  // namespace sim

#endif
