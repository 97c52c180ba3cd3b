/* faults.cpp -- the faults of the catalogue, each in the world's own terms:
 * obstacles that come and go, scripted sensor windows, a camera that sees
 * nothing for a while, a battery sag, a light sensor that fails. */
#include "campaign/faults.h"

#include <cmath>
#include <memory>

#include "common/robot.h"
#include "sim/world/angles.h"
#include "sim/world/sensors.h"

namespace campaign {

namespace {

constexpr double kPersonRadiusCm = 12;  // a person's legs, seen from above
constexpr std::int64_t kFlickerFrameUs = 40000;

std::int64_t us(double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); }

// A person who steps up gap cm from the robot's rim, in direction rel_deg
// from its heading, for stay_s (for good when negative). Placed from the
// robot's pose at that moment, so never on top of it.
void person_at(sim::World& w, double rel_deg, double gap, double stay_s) {
  const sim::Pose& p = w.pose();
  const double d = sim::kRobotRadius + gap + kPersonRadiusCm;
  const double a = (p.heading + rel_deg) * sim::kRadPerDeg;
  const sim::Obstacle o{p.x + d * std::cos(a), p.y + d * std::sin(a), kPersonRadiusCm, true};
  sim::tell(w, "campaign: a person steps up at %.0f,%.0f", o.x, o.y);
  sim::place_obstacle(w, o, 0, stay_s < 0 ? -1 : w.now_us() + us(stay_s));
}

// A flickering camera loses a fixed pseudo-random half of its frames:
// the windows in which it sees nothing, frame by frame, run together.
void flicker(sim::World& w, bool rear, std::int64_t from_us, std::int64_t until_us) {
  std::int64_t lost_from = -1;
  for (std::int64_t t = from_us; t < until_us; t += kFlickerFrameUs) {
    std::uint64_t x = static_cast<std::uint64_t>(t / kFlickerFrameUs) * 2 + rear;
    x = (x ^ (x >> 31)) * 0x7fb5d329728ea185ull;
    x = (x ^ (x >> 27)) * 0x81dadef4bc2dd44dull;
    const bool lost = ((x ^ (x >> 33)) & 1) != 0;
    if (lost && lost_from < 0) lost_from = t;
    if (!lost && lost_from >= 0) {
      w.blind_camera(rear, lost_from, t);
      lost_from = -1;
    }
  }
  if (lost_from >= 0) w.blind_camera(rear, lost_from, until_us);
}

}  // namespace

void configure(sim::Config& cfg, const Scenario& s) {
  if (const FaultDraw* d = s.find(Fault::kEarlyFill)) cfg.visit.item_fill = d->value;
  if (s.find(Fault::kFullAtStart)) cfg.visit.bin_fill = 1.0;
}

void schedule(sim::World& w, const Scenario& s, std::vector<VisitHook>& on_collection,
              std::vector<VisitHook>& on_return) {
  for (const FaultDraw& d : s.faults) {
    const std::int64_t t = us(d.at_s), until = us(d.at_s + d.span_s);
    switch (d.kind) {
      case Fault::kEarlyFill:
      case Fault::kFullAtStart:
        break;  // configure()
      case Fault::kInfraredStuck:
        w.at(t, [](sim::World& x) { x.bin().infrared_stuck = true; });
        break;
      case Fault::kPersonOnApproach:
      case Fault::kPersonStays: {
        const double stay = d.kind == Fault::kPersonStays ? -1 : d.span_s;
        on_collection.push_back([d, stay](sim::World& x, int visit) {
          if (visit != d.which) return;
          x.after(us(d.at_s), [gap = d.value, stay](sim::World& y) { person_at(y, 0, gap, stay); });
        });
        break;
      }
      case Fault::kPersonOnBackOff: {
        auto done = std::make_shared<bool>(false);
        on_return.push_back([d, done](sim::World& x, int visit) {
          if (visit != d.which || *done) return;
          *done = true;
          x.after(us(d.at_s), [d](sim::World& y) { person_at(y, 180, d.value, d.span_s); });
        });
        break;
      }
      case Fault::kPersonBeside:
        w.at(t, [d](sim::World& x) { person_at(x, d.which ? -90 : 90, d.value, d.span_s); });
        break;
      case Fault::kContactHit:
      case Fault::kUltrasonicBurst:
      case Fault::kUltrasonicNegative: {
        const int visit = d.kind == Fault::kUltrasonicNegative ? d.which : d.which % 10;
        auto script = [d](sim::World& x) {
          const std::int64_t from = x.now_us() + us(d.at_s), to = from + us(d.span_s);
          if (d.kind == Fault::kContactHit) {
            sim::SwitchReport sw = sim::kSwitchesFree;
            sw[static_cast<std::size_t>(d.which / 10)] = 0;
            sim::script_switches(x, from, to, sw);
          } else if (d.kind == Fault::kUltrasonicBurst) {
            sim::UltrasonicReport r{200, 200, 200, 200, d.which / 10};
            (d.which / 10 == 1 ? r.front : r.back) = 10;
            sim::script_ultrasonic(x, from, to, r);
          } else {
            sim::script_ultrasonic(x, from, to, sim::UltrasonicReport{400, 400, 400, 400, -1});
          }
        };
        auto once = std::make_shared<bool>(false);
        (d.value == 0 ? on_collection : on_return)
            .push_back([visit, script, once](sim::World& x, int v) {
              if (v != visit || *once) return;
              *once = true;
              script(x);
            });
        break;
      }
      case Fault::kFrontDropout:
      case Fault::kRearDropout:
        w.blind_camera(d.kind == Fault::kRearDropout, t, until);
        break;
      case Fault::kFrontFlicker:
      case Fault::kRearFlicker:
        flicker(w, d.kind == Fault::kRearFlicker, t, until);
        break;
      case Fault::kBatterySag:
      case Fault::kBatteryLow:
        sim::battery_sag_at(w, t, d.value);
        break;
      case Fault::kQuitKey:
        w.at(t, [](sim::World& x) {
          sim::tell(x, "campaign: the quit key");
          quit_flag = 1;
        });
        break;
      case Fault::kStateCleared:
        w.at(t, [](sim::World& x) {
          sim::tell(x, "campaign: the controller clears state");
          state = 0;
        });
        break;
      case Fault::kLightFailing:
        w.at(t,
             [n = static_cast<int>(d.value)](sim::World& x) { x.light_sensor().fail_reads = n; });
        break;
      case Fault::kLightUnplugged:
        w.at(t, [](sim::World& x) { x.light_sensor().connected = false; });
        break;
      case Fault::kLightAbsent:
        w.light_sensor().bus_present = false;
        break;
      default:
        break;  // the notification service: the worker's settings
    }
  }
}

}  // namespace campaign
