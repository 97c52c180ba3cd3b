/* voice_module.cpp -- binbot-sim-voice.so: the robot's own synthesiser
 * (speech/synthesiser.h) behind the module's one entry. */
#include "sim/pictures/voice_module.h"

#include <cstdio>
#include <memory>
#include <string>

#include "speech/synthesiser.h"

namespace {

void fail(const std::string& why, char* error, std::size_t error_size) {
  if (error && error_size) std::snprintf(error, error_size, "%s", why.c_str());
}

}  // namespace

extern "C" int binbot_sim_voice_say(const char* voice, const char* text, void* context,
                                    void (*take)(void* context, const short* samples, size_t count,
                                                 int rate),
                                    char* error, size_t error_size) {
  // espeak-ng takes one voice at a time in a process: open for each phrase,
  // which costs little once espeak-ng has started.
  std::string why;
  const std::unique_ptr<binbot::speech::Synthesiser> s =
      binbot::speech::Synthesiser::open(voice, &why);
  if (!s) {
    fail(why, error, error_size);
    return 1;
  }
  binbot::speech::Audio audio;
  if (!s->say(text, &audio, &why)) {
    fail(why, error, error_size);
    return 1;
  }
  take(context, audio.samples.data(), audio.samples.size(), audio.rate);
  return 0;
}
