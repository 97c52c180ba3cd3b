/* campaign.h -- many scenarios in parallel worker processes, and the report. */
#ifndef BINBOT_CAMPAIGN_CAMPAIGN_H
#define BINBOT_CAMPAIGN_CAMPAIGN_H

#include <cstdint>
#include <cstdio>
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
  // The outputs, opened before anything runs (binbot-campaign's main), so
  // that one that cannot be opened stops the program at once.
  std::FILE* json_file = nullptr;
  int trace_fd = -1;
};

// Runs the scenarios, prints the table and the last line; the exit status
// (1 too when the report or the trace could not be written whole: one line
// each on stderr after the table).
int run(const Options& o);

}  // namespace campaign

#endif
