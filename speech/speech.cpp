/* speech.cpp -- the voice of speech.h: the phrases, espeak-ng and the audio
 * device put together, one voice per process (espeak-ng's state is
 * process-wide). */
#include "speech/speech.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "settings/settings_places.h"
#include "speech/device_output.h"
#include "speech/phrases.h"
#include "speech/synthesiser.h"
#include "speech/voice.h"

namespace {

using namespace binbot::speech;

std::mutex open_mutex;  // one speech_open or speech_close at a time
// Read by speech_say without a lock, from the routine's thread: set once the
// voice runs. The controller opens the voice before its routines start and
// closes it after they have ended (speech.h).
std::atomic<Voice*> voice{nullptr};
std::unique_ptr<Voice> owned;

int open_with(const char* path, const char* found) {
  std::lock_guard lock(open_mutex);
  if (owned) {
    std::fprintf(stderr, "speech: the voice is open already\n");
    return -1;
  }
  Phrases phrases = default_phrases();
  std::string error;
  if (path && !load_phrases(path, &phrases, &error)) {
    std::fprintf(stderr, "speech: phrase file %s\n", error.c_str());
    return -1;
  }
  if (found) std::fprintf(stderr, "speech: phrases from %s\n", found);
  auto synth = Synthesiser::open(phrases.voice, &error);
  std::map<int, Audio> sounds;
  if (!synth || !make_sounds(*synth, phrases, &sounds, &error)) {
    std::fprintf(stderr, "speech: %s\n", error.c_str());
    return -1;
  }
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const std::string& text = *phrases.phrase(code);
    if (!text.empty() && synth->phonemes(text).find('(') != std::string::npos)
      std::fprintf(stderr,
                   "speech: warning: phrase_%d is read partly in another language than the %s "
                   "voice's (a kanji in the ja voice is read as \"Chinese letter\": write it in "
                   "kana)\n",
                   code, phrases.voice.c_str());
  }
  // Every sound is made: espeak-ng is needed no more.
  synth.reset();
  owned =
      std::make_unique<Voice>(std::move(sounds), std::make_unique<DeviceOutput>(phrases.device));
  voice = owned.get();
  return 0;
}

}  // namespace

extern "C" int speech_open(const char* path) { return open_with(path, nullptr); }

extern "C" int speech_open_default(void) {
  const std::string path = binbot::settings::first_place(kFileName);
  return path.empty() ? open_with(nullptr, nullptr) : open_with(path.c_str(), path.c_str());
}

extern "C" void speech_say(int code) {
  if (Voice* v = voice.load()) v->speak(code);
}

extern "C" void speech_close(void) {
  std::lock_guard lock(open_mutex);
  voice = nullptr;
  owned.reset();
}
