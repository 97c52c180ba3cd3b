/* pictures.cpp -- the recording's life in binbot-sim, and the pose dump. */
#include "sim/pictures/pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/robot.h"
#include "sim/pictures/html_writer.h"
#include "sim/pictures/log_tap.h"
#include "sim/pictures/recording.h"
#include "sim/pictures/svg_writer.h"

namespace sim {

namespace {

struct Pictures {
  std::unique_ptr<Recording> recording;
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

struct PoseDump {
  std::FILE* out = nullptr;
  std::int64_t every_us = 250000;
};
PoseDump g_dump;

void dump_pose(World& w) {
  const Pose& p = w.pose();
  std::fprintf(g_dump.out, "%lld %.6f %.6f %.6f\n", static_cast<long long>(w.now_us()), p.x, p.y,
               p.heading);
  w.after(g_dump.every_us, dump_pose);
}

}  // namespace

bool pictures_begin(World& w, const PictureFiles& files) {
  if (files.svg.empty() && files.html.empty()) return true;
  g_pictures.files = files;
  if (!files.svg.empty() && !(g_pictures.svg = open_for(files.svg))) return false;
  if (!files.html.empty() && !(g_pictures.html = open_for(files.html))) return false;
  g_pictures.recording = std::make_unique<Recording>(w);
  w.observers().add(g_pictures.recording.get());
  // Only the page shows the log.
  if (g_pictures.html) tap_log(w, *g_pictures.recording);
  return true;
}

bool pictures_end(World& w) {
  if (!g_pictures.recording) return true;
  untap_log();
  Recording& r = *g_pictures.recording;
  if (quit_flag == 1) r.event(w, EventKind::kQuit, "quit key: the run ends");
  r.finish(w);
  w.observers().remove(&r);
  bool ok = true;
  if (g_pictures.svg) {
    errno = 0;
    ok = close_checked(g_pictures.svg, write_svg(r, g_pictures.svg), g_pictures.files.svg) && ok;
    g_pictures.svg = nullptr;
  }
  if (g_pictures.html) {
    errno = 0;
    ok =
        close_checked(g_pictures.html, write_html(r, g_pictures.html), g_pictures.files.html) && ok;
    g_pictures.html = nullptr;
  }
  if (g_dump.out) std::fflush(g_dump.out);
  g_pictures.recording.reset();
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
  w.at(0, dump_pose);
  return true;
}

}  // namespace sim
