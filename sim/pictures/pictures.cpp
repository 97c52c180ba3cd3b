/* pictures.cpp -- the recording's life in binbot-sim, and the pose dump. */
#include "sim/pictures/pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/robot.h"
#include "sim/pictures/audio_track.h"
#include "sim/pictures/html_writer.h"
#include "sim/pictures/log_tap.h"
#include "sim/pictures/recording.h"
#include "sim/pictures/svg_writer.h"

namespace sim {

namespace {

struct Pictures {
  std::unique_ptr<Recording> recording;
  std::unique_ptr<AudioTrack> audio;
  std::FILE* svg = nullptr;
  std::FILE* html = nullptr;
  PictureFiles files;
};

Pictures g_pictures;

std::FILE* open_for(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f)
    std::fprintf(stderr, "binbot-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
  return f;
}

bool close_checked(std::FILE* f, bool ok, const std::string& path) {
  const int err = ok ? 0 : (errno ? errno : EIO);
  const bool closed = std::fclose(f) == 0;
  if (ok && closed) return true;
  std::fprintf(stderr, "binbot-sim: cannot write %s: %s\n", path.c_str(),
               std::strerror(err ? err : errno));
  return false;
}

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

bool pictures_begin(World& w, const PictureFiles& files) {
  if (files.svg.empty() && files.html.empty() && files.audio.empty()) return true;
  g_pictures.files = files;
  if (!files.audio.empty()) {
    std::string error;
    const Say say = load_voice(&error);
    if (say) g_pictures.audio = AudioTrack::open(files.audio, say, &error);
    if (!g_pictures.audio) {
      std::fprintf(stderr, "binbot-sim: --audio: %s\n", error.c_str());
      return false;
    }
    w.observers().add(g_pictures.audio.get());
  }
  if (!files.svg.empty() && !(g_pictures.svg = open_for(files.svg))) return false;
  if (!files.html.empty() && !(g_pictures.html = open_for(files.html))) return false;
  if (files.svg.empty() && files.html.empty()) return true;
  g_pictures.recording = std::make_unique<Recording>(w);
  w.observers().add(g_pictures.recording.get());
  // Only the page shows the log.
  if (g_pictures.html) tap_log(w, *g_pictures.recording);
  return true;
}

bool pictures_end(World& w, const char* quit) {
  bool ok = true;
  if (g_pictures.audio) {
    w.observers().remove(g_pictures.audio.get());
    std::string error;
    if (!g_pictures.audio->finish(&error)) {
      std::fprintf(stderr, "binbot-sim: %s\n", error.c_str());
      ok = false;
    }
  }
  if (!g_pictures.recording) {
    g_pictures.audio.reset();
    return ok;
  }
  untap_log();
  Recording& r = *g_pictures.recording;
  if (quit_flag == 1) r.event(w, EventKind::kQuit, std::string(quit) + ": the run ends");
  r.finish(w);
  w.observers().remove(&r);
  if (g_pictures.svg) {
    errno = 0;
    ok = close_checked(g_pictures.svg, write_svg(r, g_pictures.svg), g_pictures.files.svg) && ok;
    g_pictures.svg = nullptr;
  }
  if (g_pictures.html) {
    errno = 0;
    ok = close_checked(g_pictures.html, write_html(r, g_pictures.audio.get(), g_pictures.html),
                       g_pictures.files.html) &&
         ok;
    g_pictures.html = nullptr;
  }
  if (g_dump.out) std::fflush(g_dump.out);
  g_pictures.recording.reset();
  g_pictures.audio.reset();
  return ok;
}

bool pose_dump_begin(World& w) {
  const char* path = std::getenv("BINBOT_SIM_POSE_DUMP");
  if (!path || !*path) return true;
  if (const char* every = std::getenv("BINBOT_SIM_POSE_EVERY")) {
    const double s = std::atof(every);
    if (s > 0) g_dump.every_us = static_cast<std::int64_t>(s * 1e6);
  }
  g_dump.out = open_for(path);
  if (!g_dump.out) return false;
  g_dump.start(w);
  w.observers().add(&g_dump);
  w.at(0, dump_pose);
  return true;
}

}  // namespace sim
