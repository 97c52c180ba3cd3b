/* campaign.h -- many scenarios in parallel worker processes, and the report. */
#ifndef BINBOT_CAMPAIGN_CAMPAIGN_H
#define BINBOT_CAMPAIGN_CAMPAIGN_H

#include <cstdint>
#include <string>

namespace campaign {

struct Options {
  std::uint64_t first = 1;
  std::uint64_t count = 100;
  int jobs = 1;
  std::string json_path;
  bool replay = false;             // one scenario, narrated, its output shown
  bool stop_on_violation = false;  // no new scenario once one has a violation
  std::string trace_path;          // with replay: the trace written here
};

// Runs the scenarios, prints the table and the last line; the exit status.
int run(const Options& o);

}  // namespace campaign

#endif
