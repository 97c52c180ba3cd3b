/* synthesiser.cpp -- espeak-ng in synchronous retrieval mode. */
#include "speech/synthesiser.h"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <atomic>
#include <cstring>

namespace binbot::speech {
namespace {

std::atomic<bool> in_use{false};

std::string message(espeak_ng_STATUS status) {
  char text[512] = "";
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

// espeak-ng hands the sound over in pieces, the Audio to fill riding in
// each event's user data.
int collect(short* wav, int count, espeak_EVENT* events) {
  auto* out = static_cast<Audio*>(events->user_data);
  if (wav && count > 0 && out) out->samples.insert(out->samples.end(), wav, wav + count);
  return 0;  // go on
}

// espeak-ng is started once per process and never terminated: its
// terminate waits for an internal thread that, once it has been started a
// second time, never ends (espeak-ng 1.51). Its state is a few hundred
// kilobytes, kept until the process ends.
struct Engine {
  int rate = 0;
  std::string failure;  // why it cannot start; then rate is 0
};

const Engine& engine() {
  static const Engine e = [] {
    Engine made;
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK)
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    if (status != ENS_OK) {
      made.failure = "espeak-ng cannot start: " + message(status);
      return made;
    }
    espeak_SetSynthCallback(collect);
    made.rate = espeak_ng_GetSampleRate();
    return made;
  }();
  return e;
}

}  // namespace

std::unique_ptr<Synthesiser> Synthesiser::open(const std::string& voice, std::string* error) {
  if (in_use.exchange(true)) {
    *error = "espeak-ng is in use by another voice of this program";
    return nullptr;
  }
  const Engine& e = engine();
  std::string why = e.failure;
  if (why.empty()) {
    const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(voice.c_str());
    if (status != ENS_OK) why = "espeak-ng has no voice " + voice + ": " + message(status);
  }
  if (!why.empty()) {
    in_use = false;
    *error = why;
    return nullptr;
  }
  return std::unique_ptr<Synthesiser>(new Synthesiser(e.rate));
}

Synthesiser::~Synthesiser() { in_use = false; }

bool Synthesiser::say(const std::string& text, Audio* out, std::string* error) {
  out->samples.clear();
  out->rate = rate_;
  const espeak_ng_STATUS status = espeak_ng_Synthesize(
      text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, out);
  if (status != ENS_OK) {
    *error = "espeak-ng: " + message(status);
    return false;
  }
  return true;
}

std::string Synthesiser::phonemes(const std::string& text) {
  std::string out;
  const void* rest = text.c_str();
  // One clause a call, until the text is used up.
  while (rest) {
    const char* clause = espeak_TextToPhonemes(&rest, espeakCHARS_UTF8, espeakPHONEMES_IPA);
    if (!clause) break;
    if (!out.empty()) out += ' ';
    out += clause;
  }
  return out;
}

}  // namespace binbot::speech
