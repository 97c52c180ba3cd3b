/* run.h -- one run of a scenario in a worker process, with every invariant
 * watched, and what the worker reports back to the campaign. */
#ifndef BINBOT_CAMPAIGN_RUN_H
#define BINBOT_CAMPAIGN_RUN_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/scenario.h"
#include "campaign/server.h"
#include "sim/controller/controller.h"

namespace campaign {

enum class Invariant : int {
  kReturnsZero,
  kBudget,
  kDescriptors,
  kNotifications,
  kToken,
  kRoom,
  kReturnPose,
  kStopped,
  kSpeech,
  kStdout,
  kReplay,
  kWorker,
};
constexpr int kInvariants = static_cast<int>(Invariant::kWorker) + 1;
const char* invariant_name(Invariant i);

// Runs that reach the budget because the routines' own no-limit behaviour
// holds the robot (README: the signature of each).
enum class Held : int { kNone, kBackOffPinned, kApproachBlocked, kWaitQuiet, kFullForever };
constexpr int kHeldClasses = 5;
const char* held_name(Held h);

enum class End : int { kVisitsDone, kQuit, kBattery, kHeld, kBudget };
const char* end_name(End e);

struct Violation {
  Invariant invariant;
  std::string detail;
};

// One run of a scenario, as the campaign asks for it.
struct Job {
  std::uint64_t id = 0;        // the run's own number (its token)
  std::uint64_t scenario = 0;  // the scenario number
  int drop_fault = -1;         // index of a fault left out, or -1
  bool hash = false;           // hash stdout and the trace
  bool verbose = false;        // narration on stderr; output copied out at the end
  std::string trace_path;      // verbose: the trace written here too
  std::string url;             // the notification service, "" for none
  // What the service saw of this run (memory shared with the server), for
  // the kinds that answer before the client returns; null for the others.
  const Seen* seen = nullptr;
};

struct Result {
  std::uint64_t job = 0;
  std::array<int, sim::kOutcomes> outcomes{};
  End end = End::kVisitsDone;
  Held held = Held::kNone;
  std::vector<Violation> violations;
  std::uint64_t stdout_hash = 0, trace_hash = 0;
  int sends = 0;             // full-bin passes that reached the send
  int sends_after_quit = 0;  // of which with the quit key already typed
  int returns_checked = 0;
  double seconds = 0;  // virtual
};

std::string serialize(const Result& r);
bool parse_result(const std::string& text, Result* r);

// In a freshly forked worker: runs the job, writes its result to out_fd and
// ends the process. Never returns.
[[noreturn]] void run_job(const Job& job, int out_fd);

// What the routines may write on stdout: each line, split at carriage
// returns, is a known log line (or empty). "" when all is well, else the
// first line that is not.
std::string stray_stdout(const std::string& out);

// For the faults that the campaign's own tests plant: whether this process
// is a worker with a run under way, and whether that run is inside a return
// to the patrol route.
bool in_worker_run();
bool watching_return();

}  // namespace campaign

#endif
