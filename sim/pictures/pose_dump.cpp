/* pose_dump.cpp -- the world's pose and what the routines had read, every
 * so often, for the tests that check the pictures. */
#include "sim/pictures/pose_dump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace sim {

namespace {

// The pose dump: the world's pose and, beside it, what the routines had
// read from each service before that moment (and the lid and the bin), as
// its own listener hears them.
class PoseDump final : public Observer {
 public:
  std::FILE* out = nullptr;
  std::int64_t every_us = 250000;

  unsigned sensors() const override { return kAllSensors; }
  // The bin as the run begins.
  void start(const World& w) {
    held_["lid"].set(w.now_us(), {w.bin().lid_open ? 1.0 : 0.0});
    held_["fill"].set(w.now_us(), {w.bin().fill});
  }
  void reading(const World& w, const Reading& r) override {
    std::vector<double> v(r.v, r.v + r.n);
    switch (r.sensor) {
      case Sensor::kUltrasonic:
        v.resize(4);  // the distances; the alarm code is not a reading of its own
        held_["ultrasonic"].set(w.now_us(), v);
        return;
      case Sensor::kFrontDistance: {
        // The front distance, by either call.
        Held& u = held_["ultrasonic"];
        std::vector<double> now = u.any_now ? u.now : std::vector<double>(4, 0.0);
        now[0] = r[0];
        u.set(w.now_us(), now);
        return;
      }
      default:
        held_[sensor_key(r.sensor)].set(w.now_us(), v);
    }
  }
  void happened(const World& w, Happening h) override {
    if (h == Happening::kLidOpen || h == Happening::kLidShut)
      held_["lid"].set(w.now_us(), {h == Happening::kLidOpen ? 1.0 : 0.0});
    if (h == Happening::kRubbishIn || h == Happening::kEmptied)
      held_["fill"].set(w.now_us(), {w.bin().fill});
  }

  void line(const World& w) {
    const Pose& p = w.pose();
    std::fprintf(out, "%lld %.6f %.6f %.6f", static_cast<long long>(w.now_us()), p.x, p.y,
                 p.heading);
    for (const auto& [key, h] : held_) {
      const std::vector<double>* v = h.before_now(w.now_us());
      if (!v) continue;
      std::fprintf(out, " %s=", key.c_str());
      for (std::size_t i = 0; i < v->size(); ++i)
        std::fprintf(out, "%s%.10g", i ? "," : "", (*v)[i]);
    }
    std::fputc('\n', out);
  }

 private:
  // A reading's values, and those it replaced, at the time it changed.
  struct Held {
    std::vector<double> before, now;
    bool any_before = false, any_now = false;
    std::int64_t t_us = -1;
    void set(std::int64_t t, std::vector<double> v) {
      if (t != t_us) {
        before = now;
        any_before = any_now;
        t_us = t;
      }
      now = std::move(v);
      any_now = true;
    }
    // What was read before t (strictly).
    const std::vector<double>* before_now(std::int64_t t) const {
      if (t_us < t) return any_now ? &now : nullptr;
      return any_before ? &before : nullptr;
    }
  };
  static const char* sensor_key(Sensor s) {
    switch (s) {
      case Sensor::kBattery:
        return "battery";
      case Sensor::kLight:
        return "light";
      case Sensor::kFrontCamera:
        return "front";
      case Sensor::kRearCamera:
        return "rear";
      case Sensor::kUltrasonic:
      case Sensor::kFrontDistance:
        return "ultrasonic";
      case Sensor::kSwitches:
        return "switches";
      case Sensor::kInfrared:
        return "infrared";
      case Sensor::kTimer:
        return "timer";
      case Sensor::kRunMode:
        return "run";
    }
    return "?";
  }
  std::map<std::string, Held> held_;
};
PoseDump g_dump;

void dump_pose(World& w) {
  g_dump.line(w);
  w.after(g_dump.every_us, dump_pose);
}

}  // namespace

bool pose_dump_begin(World& w) {
  const char* path = std::getenv("BINBOT_SIM_POSE_DUMP");
  if (!path || !*path) return true;
  if (const char* every = std::getenv("BINBOT_SIM_POSE_EVERY")) {
    const double s = std::atof(every);
    if (s > 0) g_dump.every_us = static_cast<std::int64_t>(s * 1e6);
  }
  g_dump.out = std::fopen(path, "w");
  if (!g_dump.out) {
    std::fprintf(stderr, "binbot-sim: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  g_dump.start(w);
  w.observers().add(&g_dump);
  w.at(0, dump_pose);
  return true;
}

void pose_dump_flush() {
  if (g_dump.out) std::fflush(g_dump.out);
}

}  // namespace sim
