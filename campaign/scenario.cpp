/* scenario.cpp -- scenarios from numbers, and the fault catalogue. */
#include "campaign/scenario.h"

#include <cstdio>
#include <random>

#include "sim/base/splitmix.h"

namespace campaign {

namespace {

// Probabilities are per scenario; the timings are drawn in derive().
const FaultInfo kCatalogue[kFaultKinds] = {
    {"early_fill", 0.15, "each item fills the bin by half or more: a full bin on an early visit"},
    {"full_at_start", 0.08, "the bin is full before the first visit"},
    {"infrared_stuck", 0.03, "from a random moment the infrared sensor reads full for good"},
    {"person_on_approach", 0.15, "a person steps onto the approach line 15-60 cm ahead for 3-30 s"},
    {"person_stays", 0.02, "a person steps onto the approach line and never leaves"},
    {"person_on_back_off", 0.12,
     "a person steps onto the back-off line 20-60 cm behind for 3-20 s"},
    {"person_beside", 0.10, "a person stands 2-30 cm beside the robot for 5-20 s"},
    {"contact_hit", 0.12, "a contact switch closes for 0.3-3 s, in an approach or a back-off"},
    {"ultrasonic_burst", 0.12,
     "the ultrasonic sensors alarm for 0.2-5 s, in an approach or a back-off"},
    {"ultrasonic_negative", 0.06,
     "uss_detection returns -1 for 1-10 s, in an approach or a back-off"},
    {"front_dropout", 0.10, "the front camera sees nothing for 0.5-10 s"},
    {"rear_dropout", 0.05, "the rear camera sees nothing for 0.5-10 s"},
    {"front_flicker", 0.08, "the front camera loses about every other frame for 2-20 s"},
    {"rear_flicker", 0.04, "the rear camera loses about every other frame for 2-20 s"},
    {"battery_sag", 0.06, "the battery sags to between 2.5 and bat (exclusive, inclusive)"},
    {"battery_low", 0.04, "the battery sags to 2.5 V or below"},
    {"quit_key", 0.08, "the quit key at a random moment"},
    {"state_cleared", 0.08, "the controller clears state at a random moment"},
    {"light_failing", 0.10, "the lid light sensor fails 2-60 readings in a row"},
    {"light_unplugged", 0.04, "the lid light sensor is unplugged for good at a random moment"},
    {"light_absent", 0.03, "the light sensor's bus cannot be opened at any set-up"},
    {"service_ok", 0.30, "the notification service answers 200"},
    {"service_down", 0.08, "nothing listens at the service's port"},
    {"service_refusing", 0.08, "the service drops each connection unanswered"},
    {"service_500", 0.08, "the service answers 500"},
    {"service_redirect", 0.08, "the service answers 302 to another URL"},
    {"service_slow", 0.05, "the service answers one byte a second"},
    {"service_stalled", 0.05, "the service reads the request and never answers"},
};

}  // namespace

// The enum value is the index into kCatalogue, so its rows must stand in the same order as the
// enumerators of Fault. A kind added to the enum without a row would leave a zeroed entry at the
// end, with a null name.
const FaultInfo& fault_info(Fault f) { return kCatalogue[static_cast<int>(f)]; }

// Relies on the service kinds being the last block of the enum. A kind added after them would
// count as a service fault, and derive() would then draw it as one.
bool is_service(Fault f) { return f >= Fault::kServiceOk; }

// The result points into faults, so it lasts only until that vector is changed or destroyed. Null
// means the fault was not drawn; derive() adds a kind at most once, so the first match is the only
// one.
const FaultDraw* Scenario::find(Fault f) const {
  for (const FaultDraw& d : faults)
    if (d.kind == f) return &d;
  return nullptr;
}

const FaultDraw* Scenario::service() const {
  for (const FaultDraw& d : faults)
    if (is_service(d.kind)) return &d;
  return nullptr;
}

// The scenario is rebuilt from its number alone, from one random stream consumed in a fixed order.
// Adding, removing or reordering a draw changes what existing numbers stand for. The standard
// fixes the engine's output but not that of the distributions, so another standard library may
// derive a different scenario from the same number.
Scenario derive(std::uint64_t number) {
  Scenario s;
  s.number = number;
  // The xor keeps this stream's starting value apart from splitmix(number), from which the world's
  // seed is taken below.
  std::mt19937_64 rng(sim::splitmix(number ^ 0xca3ba1517ull));
  auto uniform = [&rng](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  auto integer = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A seed that a person can type back into binbot-sim.
  s.seed = sim::splitmix(number) % 1000000000ull;
  s.visits = integer(1, 5);
  // Taken from the number, not from the stream: scenarios 0, 10, 20 and so on use rendered
  // cameras, so a run of ten consecutive numbers contains exactly one.
  s.camera = number % 10 == 0 ? sim::CameraMode::kRendered : sim::CameraMode::kGeometric;
  // Visitors of every kind in any order, the ordinary drop most often.
  static const sim::Visitor kKinds[] = {
      sim::Visitor::kDrop,   sim::Visitor::kDrop, sim::Visitor::kDrop,    sim::Visitor::kHeld,
      sim::Visitor::kNobody, sim::Visitor::kFoot, sim::Visitor::kBreakOff};
  for (int v = 0; v < s.visits; ++v) s.visitors.push_back(kKinds[integer(0, 6)]);

  // Random moments fall within the run that the visits would take.
  const double horizon = 45.0 * s.visits;
  // Stops before kServiceOk: the faults in this loop are drawn independently and may combine,
  // while the service kinds exclude one another and are picked after it.
  for (int k = 0; k < static_cast<int>(Fault::kServiceOk); ++k) {
    const Fault f = static_cast<Fault>(k);
    // Decided first but applied only at the end of the pass. The timings below are drawn either
    // way, so changing one probability does not shift the stream and alter the other faults of a
    // scenario.
    const bool drawn = uniform(0, 1) < fault_info(f).probability;
    FaultDraw d{f};
    // Defaults for every kind, which the cases below may replace. With 3 visits the moment falls
    // between 2 and 135 s.
    d.at_s = uniform(2, horizon);
    d.which = integer(1, s.visits);
    switch (f) {
      case Fault::kEarlyFill:
        d.value = uniform(0.5, 1.0);
        break;
      case Fault::kPersonOnApproach:
        // Replaces the moment within the whole run by a delay counted from an event of visit
        // `which`, hence the much smaller range.
        d.at_s = uniform(1, 4);  // after the collection call began
        d.value = uniform(15, 60);
        d.span_s = uniform(3, 30);
        break;
      case Fault::kPersonStays:
        d.at_s = uniform(1, 4);
        d.value = uniform(15, 60);
        break;
      case Fault::kPersonOnBackOff:
        d.at_s = uniform(0.5, 3);  // after the return to the route began
        d.value = uniform(20, 60);
        d.span_s = uniform(3, 20);
        break;
      case Fault::kPersonBeside:
        d.value = uniform(2, 30);
        d.span_s = uniform(5, 20);
        // This fault is not tied to a visit, so the side takes the place of the visit number drawn
        // above.
        d.which = integer(0, 1);  // left, right
        break;
      // The obstacle sensors are read during the approach and the back-off:
      // these faults come a moment after one of them began (value 0: the
      // approach of visit `which`, 1: its return to the route).
      case Fault::kContactHit:
        d.at_s = uniform(0.5, 12);
        d.span_s = uniform(0.3, 3);
        d.value = integer(0, 1);
        // Packs two numbers into one: tens for the switch, units for the visit. Switch 3 on visit
        // 2 gives 32, and switch 0 on visit 2 gives 2. This can be taken apart only while visits
        // stay below 10; the limit above is 5.
        d.which = integer(0, 7) * 10 + d.which;  // the switch, and the visit
        break;
      case Fault::kUltrasonicBurst:
        d.at_s = uniform(0.5, 12);
        d.span_s = uniform(0.2, 5);
        d.value = integer(0, 1);
        // Packed in the same way: alarm code 2 on visit 4 gives 24.
        d.which = integer(1, 2) * 10 + d.which;  // the alarm code, and the visit
        break;
      case Fault::kUltrasonicNegative:
        d.at_s = uniform(0.5, 12);
        d.span_s = uniform(1, 10);
        d.value = integer(0, 1);
        break;
      case Fault::kFrontDropout:
      case Fault::kRearDropout:
        d.span_s = uniform(0.5, 10);
        break;
      case Fault::kFrontFlicker:
      case Fault::kRearFlicker:
        d.span_s = uniform(2, 20);
        break;
      // Between 2.5 (exclusive) and bat, 5.0 (inclusive).
      case Fault::kBatterySag:
        // Subtracting turns the range round, so that 5.0 is the end that can be reached. The
        // lowest value is about 5.0 - 2.49 = 2.51, which keeps clear of the 2.5 V and below that
        // belong to kBatteryLow.
        d.value = 5.0 - uniform(0, 2.49);
        break;
      case Fault::kBatteryLow:
        d.value = uniform(0.5, 2.5);
        break;
      case Fault::kLightFailing:
        d.value = integer(2, 60);
        break;
      // The remaining kinds need no more than the default moment and visit; their span and value
      // stay 0.
      default:
        break;
    }
    if (drawn) s.faults.push_back(d);
  }
  // The notification service: none configured, or one of the kinds.
  double pick = uniform(0, 1);
  // One number is spent along the row of probabilities, so at most one kind can win. A pick of
  // 0.45 goes to 0.15 after service_ok, 0.07 after service_down and -0.01 at service_refusing,
  // which is chosen. The probabilities add up to 0.72, so a pick of 0.72 or more leaves no service
  // configured. Their sum must not exceed 1, or the last kinds would lose their share.
  for (int k = static_cast<int>(Fault::kServiceOk); k < kFaultKinds; ++k) {
    const Fault f = static_cast<Fault>(k);
    pick -= fault_info(f).probability;
    if (pick < 0) {
      s.faults.push_back(FaultDraw{f});
      break;
    }
  }
  return s;
}

// Edits a copy instead of deriving again, so the seed, the visits and the other faults' timings
// stay exactly as they were. The index must be below faults.size(). Later faults move down by one,
// so an index into s does not fit the result beyond that point.
Scenario without(const Scenario& s, std::size_t index) {
  Scenario out = s;
  out.faults.erase(out.faults.begin() + static_cast<std::ptrdiff_t>(index));
  return out;
}

std::string describe(const Scenario& s) {
  std::string out = "seed " + std::to_string(s.seed) + ", " + std::to_string(s.visits) +
                    (s.visits == 1 ? " visit (" : " visits (");
  for (std::size_t i = 0; i < s.visitors.size(); ++i)
    out += (i ? "," : "") + std::string(sim::visitor_name(s.visitors[i]));
  out += s.camera == sim::CameraMode::kRendered ? "), rendered cameras" : "), geometric cameras";
  out += "; faults:";
  if (s.faults.empty()) out += " none";
  for (const FaultDraw& d : s.faults) {
    char buf[160];
    // The numbers are printed as stored: `which` may be a packed pair such as 32, and a field that
    // the kind does not use still shows its default.
    std::snprintf(buf, sizeof buf, " %s(at %.1f, span %.1f, value %.2f, which %d)",
                  fault_info(d.kind).name, d.at_s, d.span_s, d.value, d.which);
    // Service faults carry no timing, so only their name is given.
    out += is_service(d.kind) ? std::string(" ") + fault_info(d.kind).name : std::string(buf);
  }
  return out;
}

std::string catalogue() {
  std::string out;
  char buf[200];
  for (int k = 0; k < kFaultKinds; ++k) {
    const FaultInfo& f = kCatalogue[k];
    std::snprintf(buf, sizeof buf, "  %-20s %4.0f%%  %s\n", f.name, f.probability * 100, f.what);
    out += buf;
  }
  // Written by hand, unlike the rows above: it must be kept in step with kKinds in derive() and
  // with the way the service is picked there.
  out +=
      "  (visitors: drop 3/7, held, nobody, foot, breakoff 1/7 each, per visit; the service\n"
      "   faults exclude one another, and without one no service is configured)\n";
  return out;
}

}  // namespace campaign
