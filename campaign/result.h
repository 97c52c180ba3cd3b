/* result.h -- what a worker reports back to the campaign: how its run
 * ended, the visits by outcome, the invariants it saw broken, and the
 * hashes that a replay is compared by; and the names of each. */
#ifndef BINBOT_CAMPAIGN_RESULT_H
#define BINBOT_CAMPAIGN_RESULT_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/world/observer.h"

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
// holds the robot (docs/campaign.md: the signature of each).
enum class Held : int { kNone, kBackOffPinned, kApproachBlocked, kWaitQuiet, kFullForever };
constexpr int kHeldClasses = 5;
const char* held_name(Held h);

// kFlat and kNothingLeft: the world's own ends, in the middle of a visit
// (a flat battery; nothing left that the robot could ever collect).
enum class End : int { kVisitsDone, kQuit, kBattery, kHeld, kBudget, kFlat, kNothingLeft };
constexpr int kEnds = static_cast<int>(End::kNothingLeft) + 1;

struct Violation {
  Invariant invariant;
  std::string detail;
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
  double seconds = 0;   // virtual
  int trace_error = 0;  // errno of a trace that could not be written whole
};

std::string serialize(const Result& r);
bool parse_result(const std::string& text, Result* r);

}  // namespace campaign

#endif
