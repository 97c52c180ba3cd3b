// speech_memory.cpp -- the installed voice (binbot::speech) in a controller
// outside the tree: every default announcement made into memory, nothing
// played.
#include <cstdio>
#include <map>
#include <string>

#include "speech/phrases.h"
#include "speech/synthesiser.h"
#include "speech/voice.h"

int main() {
  std::string error;
  auto synth = binbot::speech::Synthesiser::open("ja", &error);
  std::map<int, binbot::speech::Audio> sounds;
  if (!synth ||
      !binbot::speech::make_sounds(*synth, binbot::speech::default_phrases(), &sounds, &error)) {
    std::fprintf(stderr, "speech_memory: %s\n", error.c_str());
    return 1;
  }
  double seconds = 0;
  for (const auto& [code, audio] : sounds) {
    if (audio.samples.empty()) {
      std::fprintf(stderr, "speech_memory: announcement %d has no sound\n", code);
      return 1;
    }
    seconds += audio.seconds();
  }
  std::printf("speech_memory: %zu announcements, %.1f s\n", sounds.size(), seconds);
  return 0;
}
