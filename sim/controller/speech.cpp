/* speech.cpp -- the loudspeaker: speak(code) starts an announcement and
 * returns; the announcement takes the time a voice would need for it.
 *
 * What is said next follows the robot's voice's own model
 * (speech/announcement_queue.h): a code that is being spoken or already
 * waits is dropped, at most one other waits, and a newer one takes its
 * place. The waiting loop at a target asks for announcement 2 every 200 us:
 * a person hears it once per speaking time, and the voice never falls
 * behind the robot. The phrases are the voice's (speech/phrases.h), so that
 * --audio says what the robot would. */
#include <cstdint>
#include <string>

#include "common/robot.h"
#include "sim/world/world.h"
#include "speech/phrases.h"

namespace sim {

namespace {

const binbot::speech::Phrases& phrases() {
  static const binbot::speech::Phrases p = binbot::speech::default_phrases();
  return p;
}

// How long a voice takes to say a phrase, without asking one: the run must
// be the same whether it is heard (--audio) or not. Generous for espeak-ng's
// Japanese voice at its default rate, which says a kana in about 0.12 s and
// pauses at each sentence's end; the audio test holds every default phrase
// within its time.
std::int64_t speaking_time_us(const std::string& text) {
  constexpr std::int64_t kLeadUs = 200'000, kPerCharUs = 130'000, kPauseUs = 250'000;
  std::int64_t us = kLeadUs;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    const std::string_view ch(text.data() + i, std::min(len, text.size() - i));
    i += len;
    if (ch == " " || ch == "\u3000") continue;
    const bool pause = ch == "\u3002" || ch == "\u3001" || ch == "." || ch == "," || ch == "!" ||
                       ch == "?" || ch == "\uff01" || ch == "\uff1f";
    us += pause ? kPauseUs : kPerCharUs;
  }
  return us;
}

void start(World& w, int code) {
  const std::int64_t us = speech_duration_us(code);
  w.observers().spoken(w, code, us);
  tell(w, "speech %d: \"%s\"", code, speech_phrase(code));
  w.after(us, [](World& world) {
    if (const std::optional<int> next = world.visit().speech.queue.finish()) start(world, *next);
  });
}

}  // namespace

const char* speech_phrase(int code) {
  const std::string* p = phrases().phrase(code);
  return p ? p->c_str() : nullptr;
}

std::int64_t speech_duration_us(int code) {
  const std::string* p = phrases().phrase(code);
  return p ? speaking_time_us(*p) : 0;
}

}  // namespace sim

extern "C" void speak(int code) {
  sim::World& w = sim::world();
  w.call("speak", {static_cast<double>(code)});
  const char* phrase = sim::speech_phrase(code);
  // The voice's rule: a code without a phrase, or with an empty one, is not
  // spoken (and is said so once).
  if (!phrase || !*phrase) {
    if (!w.visit().speech.no_phrase_told) sim::tell(w, "speech %d: no phrase; not spoken", code);
    w.visit().speech.no_phrase_told = true;
    return;
  }
  if (w.visit().speech.queue.offer(code) == binbot::speech::Offer::kStartNow) sim::start(w, code);
}
