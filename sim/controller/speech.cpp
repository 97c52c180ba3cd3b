/* speech.cpp -- the loudspeaker: speak(code) says an announcement on stderr
 * and takes the time a voice would need for it.
 *
 * One announcement is spoken at a time; others wait their turn. A code that
 * is being spoken, or already waits, is not queued again: the waiting loop at
 * a target asks for announcement 2 every 200 us, and a person hears it once
 * per speaking time, not thousands of times over. */
#include <algorithm>

#include "common/robot.h"
#include "sim/world/world.h"

namespace sim {

namespace {

struct Announcement {
  const char* phrase;
  std::int64_t duration_us;
};

Announcement announcement(int code) {
  switch (code) {
    case 1:
      return {"Excuse me, let me get out of the way.", 2'000'000};
    case 2:
      return {"Please put your rubbish in the bin.", 2'000'000};
    case 3:
      return {"The lid is open. Please close it when you are done.", 2'500'000};
    case 4:
      return {"Thank you!", 1'000'000};
    case 5:
      return {"I am full. Please empty me.", 2'000'000};
    default:
      return {"(an announcement I do not know)", 1'000'000};
  }
}

void start(World& w, int code) {
  Speech& s = w.visit().speech;
  s.current = code;
  ++s.spoken;
  tell(w, "speech %d: \"%s\"", code, speech_phrase(code));
  w.after(speech_duration_us(code), [](World& world) {
    Speech& sp = world.visit().speech;
    sp.current = 0;
    if (sp.queue.empty()) return;
    const int next = sp.queue.front();
    sp.queue.pop_front();
    start(world, next);
  });
}

}  // namespace

const char* speech_phrase(int code) { return announcement(code).phrase; }
std::int64_t speech_duration_us(int code) { return announcement(code).duration_us; }

}  // namespace sim

extern "C" void speak(int code) {
  sim::World& w = sim::world();
  w.call("speak", {static_cast<double>(code)});
  sim::Speech& s = w.visit().speech;
  if (s.current == code || std::find(s.queue.begin(), s.queue.end(), code) != s.queue.end()) return;
  if (s.current == 0)
    sim::start(w, code);
  else
    s.queue.push_back(code);
}
