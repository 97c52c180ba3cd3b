/* scenario.h -- a campaign scenario is a number: from it follow the world's
 * seed, the visits and cameras of the run, and a draw of faults from the
 * catalogue below, each with its own probability and timing. */
#ifndef BINBOT_CAMPAIGN_SCENARIO_H
#define BINBOT_CAMPAIGN_SCENARIO_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim/world/visit.h"
#include "sim/world/world.h"

namespace campaign {

// Virtual time a run may take. At the budget the campaign types the quit
// key, as an operator would.
constexpr double kBudgetS = 1800;

enum class Fault : int {
  kEarlyFill,
  kFullAtStart,
  kInfraredStuck,
  kPersonOnApproach,
  kPersonStays,
  kPersonOnBackOff,
  kPersonBeside,
  kContactHit,
  kUltrasonicBurst,
  kUltrasonicNegative,
  kFrontDropout,
  kRearDropout,
  kFrontFlicker,
  kRearFlicker,
  kBatterySag,
  kBatteryLow,
  kQuitKey,
  kStateCleared,
  kLightFailing,
  kLightUnplugged,
  kLightAbsent,
  // The notification service, a loopback server of the campaign's own: at
  // most one of these per scenario; none drawn means none configured.
  kServiceOk,
  kServiceDown,
  kServiceRefusing,
  kService500,
  kServiceRedirect,
  kServiceSlow,
  kServiceStalled,
};
constexpr int kFaultKinds = static_cast<int>(Fault::kServiceStalled) + 1;

struct FaultInfo {
  const char* name;
  double probability;
  const char* what;
};
const FaultInfo& fault_info(Fault f);
bool is_service(Fault f);

// One fault of a scenario: when (virtual seconds, or a visit for the faults
// tied to one), for how long, and a value of its own (volts, a count, a gap).
struct FaultDraw {
  Fault kind;
  double at_s = 0;
  double span_s = 0;
  double value = 0;
  int which = 0;  // a visit (1..), a side, a switch, a camera
};

struct Scenario {
  std::uint64_t number = 0;
  std::uint64_t seed = 0;
  int visits = 1;
  sim::CameraMode camera = sim::CameraMode::kGeometric;
  std::vector<sim::Visitor> visitors;
  std::vector<FaultDraw> faults;

  const FaultDraw* find(Fault f) const;
  // The service fault drawn, if any.
  const FaultDraw* service() const;
};

Scenario derive(std::uint64_t number);
// The same scenario with the fault at `index` left out.
Scenario without(const Scenario& s, std::size_t index);
// "seed 123, 3 visits (drop,foot,nobody), geometric; faults: ..."
std::string describe(const Scenario& s);
// The catalogue, one line per fault kind, for --help and --list-faults.
std::string catalogue();

}  // namespace campaign

#endif
