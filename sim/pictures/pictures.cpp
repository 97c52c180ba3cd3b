/* pictures.cpp -- the recording's and the sound's life in binbot-sim. */
#include "sim/pictures/pictures.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/robot.h"
#include "sim/pictures/audio_track.h"
#include "sim/pictures/html_writer.h"
#include "sim/pictures/log_tap.h"
#include "sim/pictures/recording.h"
#include "sim/pictures/svg_writer.h"

namespace sim {

namespace {

// Opens the outputs a run was asked for before it starts, attaches the listeners that gather their
// content, and writes the pictures once the run is over. The begin and end calls share one
// file-wide state object, whose non-null pointers tell the end call what there is to finish. Sound
// works without a recording; when both exist, the sound track is kept until the page is written,
// because the page writer takes it.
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

// Closes f even when the write has already failed. The write's errno is saved first because fclose
// may change it, and an unset one becomes EIO so that the message still gives a reason.
bool close_checked(std::FILE* f, bool ok, const std::string& path) {
  const int err = ok ? 0 : (errno ? errno : EIO);
  const bool closed = std::fclose(f) == 0;
  if (ok && closed) return true;
  std::fprintf(stderr, "binbot-sim: cannot write %s: %s\n", path.c_str(),
               std::strerror(err ? err : errno));
  return false;
}

}  // namespace

bool pictures_begin(World& w, const PictureFiles& files) {
  if (files.svg.empty() && files.html.empty() && files.audio.empty()) return true;
  g_pictures.files = files;
  if (!files.audio.empty()) {
    std::string error;
    const Say say = load_voice(&error);
    // Without a voice the track stays null, so the one test below covers both failures.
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
  // Must come before the page is written and the recording is freed: it hands over the unfinished
  // last log line.
  untap_log();
  Recording& r = *g_pictures.recording;
  if (quit_flag == 1) r.event(w, EventKind::kQuit, std::string(quit) + ": the run ends");
  r.finish(w);
  w.observers().remove(&r);
  if (g_pictures.svg) {
    // Cleared so that a failure is not reported with an older call's error.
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
  pose_dump_flush();
  g_pictures.recording.reset();
  g_pictures.audio.reset();
  return ok;
}

}  // namespace sim
