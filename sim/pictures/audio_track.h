/* audio_track.h -- the run's announcements as they would sound (--audio):
 * a WAV file with each announcement at its virtual time, and the sounds for
 * the replay page.
 *
 * The voice is the robot's (espeak-ng, the voice's default phrases),
 * loaded from its module (voice_module.h) only here. Each announcement
 * begins in the file where the run began it; a silence longer than
 * kLongSilenceUs is folded to kFoldedSilenceUs, so that an eight-hour run
 * does not become eight hours of nothing. The file's cue list says where
 * each announcement is: a cue point at its first sample, labelled with its
 * virtual time and code ("28.318000 s: 2"), so that a reader maps the file
 * back onto the run. */
#ifndef BINBOT_SIM_AUDIO_TRACK_H
#define BINBOT_SIM_AUDIO_TRACK_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/world/world.h"

namespace sim {

constexpr std::int64_t kLongSilenceUs = 3'000'000;
constexpr std::int64_t kFoldedSilenceUs = 1'000'000;

// One announcement's sound: 16-bit mono samples.
struct Sound {
  std::vector<std::int16_t> samples;
  int rate = 0;
};

// The sound as a WAV file of its own.
std::string wav_file(const Sound& s);

// What says a phrase: the voice module, or a test's stand-in. False and
// *error when it cannot.
using Say = std::function<bool(const std::string& text, Sound* out, std::string* error)>;

// The voice module's say, loaded now; nullptr and *error (one line) when it
// cannot be found or loaded.
Say load_voice(std::string* error);

class AudioTrack final : public Observer {
 public:
  // Every announcement's sound made with say and file opened for writing
  // (both before the run, so that either failing stops it there, with
  // *error); nullptr on a failure.
  static std::unique_ptr<AudioTrack> open(const std::string& path, const Say& say,
                                          std::string* error);
  ~AudioTrack() override;

  void spoken(const World& w, int code, std::int64_t duration_us) override;

  // Writes the last of the file and its cue list; false and *error on a
  // write error.
  bool finish(std::string* error);

  // The sound of each code that the run said, for the page.
  const std::map<int, Sound>& sounds() const { return sounds_; }
  bool said(int code) const { return said_codes_.count(code) != 0; }

 private:
  AudioTrack() = default;
  void put_silence(std::uint64_t samples);
  void put(const std::int16_t* samples, std::size_t n);

  std::FILE* out_ = nullptr;
  std::string path_;
  std::map<int, Sound> sounds_;
  std::map<int, int> said_codes_;
  int rate_ = 0;
  std::uint64_t written_ = 0;  // samples in the file so far
  // Where the last sound ended on the run's time axis, in samples.
  std::int64_t sound_end_ = 0;
  bool write_failed_ = false;
  struct Cue {
    std::uint64_t sample;
    std::int64_t t_us;
    int code;
  };
  std::vector<Cue> cues_;
};

}  // namespace sim

#endif
