/* options.h -- binbot-campaign's command line: its option table, the
 * combinations it refuses. */
#ifndef BINBOT_CAMPAIGN_OPTIONS_H
#define BINBOT_CAMPAIGN_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "sim/program/cli.h"

namespace campaign {

struct CommandLine {
  Options run;
  bool list_faults = false;
  cli::Then then = cli::Then::kRun;
  // Given on the command line (--replay takes neither).
  bool scenarios_given = false, first_given = false;
};

// Every option, each writing into *c.
std::vector<cli::Option> option_table(CommandLine* c);

// argv read against the table, then the combinations checked: what to run
// must be said (--scenarios, --replay or --list-faults), --replay runs one
// scenario and takes none of the options that choose or spread scenarios,
// --trace goes with --replay. nullopt, or the one line that refuses the
// command line. `cores`: the default --jobs.
std::optional<std::string> parse_command_line(int argc, const char* const* argv, int cores,
                                              CommandLine* c);

}  // namespace campaign

#endif
