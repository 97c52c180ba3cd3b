/* run.h -- one run of a scenario in a worker process, with every invariant
 * watched; what the worker reports back is its Result (result.h). */
#ifndef BINBOT_CAMPAIGN_RUN_H
#define BINBOT_CAMPAIGN_RUN_H

#include <cstdint>
#include <string>

#include "campaign/result.h"
#include "campaign/scenario.h"
#include "campaign/server.h"

namespace campaign {

// One run of a scenario, as the campaign asks for it.
struct Job {
  std::uint64_t id = 0;        // the run's own number (its token)
  std::uint64_t scenario = 0;  // the scenario number
  int drop_fault = -1;         // index of a fault left out, or -1
  bool hash = false;           // hash stdout and the trace
  bool verbose = false;        // narration on stderr; output copied out at the end
  std::string trace_path;      // verbose: the trace written here too,
  int trace_fd = -1;           // to this descriptor, open in the campaign
  std::string url;             // the notification service, "" for none
  // What the service saw of this run (memory shared with the server), for
  // the kinds that answer before the client returns; null for the others.
  const Seen* seen = nullptr;
};

// In a freshly forked worker: runs the job, writes its result to out_fd and
// ends the process. Never returns.
[[noreturn]] void run_job(const Job& job, int out_fd);

// For the faults that the campaign's own tests plant: whether this process
// is a worker with a run under way, and whether that run is inside a return
// to the patrol route.
bool in_worker_run();
bool watching_return();

}  // namespace campaign

#endif
