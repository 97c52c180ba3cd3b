/* announcement_queue.h -- which announcement the voice says next: the one
 * model of the robot's voice and of the simulator's.
 *
 * The collection asks for announcement 2 on every second pass of a 100 us
 * loop, thousands of times a second, and the voice takes seconds to say it.
 * So an announcement being spoken, or already waiting, is not queued again;
 * at most one other waits, and a newer code takes the place of the one
 * waiting: the voice never falls behind the robot, and what it says next
 * is what the routine asked for last.
 *
 * No thread and no clock here: the voice (speech/voice.h) starts what the
 * model says and tells it when the announcement has ended; the simulator
 * does the same on its virtual clock. */
#ifndef BINBOT_SPEECH_ANNOUNCEMENT_QUEUE_H
#define BINBOT_SPEECH_ANNOUNCEMENT_QUEUE_H

#include <optional>

namespace binbot::speech {

// What became of one call of speak(code).
enum class Offer {
  kStartNow,         // nothing was being spoken: start it; it is being spoken now
  kAlreadySpeaking,  // that code is being spoken: dropped
  kAlreadyWaiting,   // that code waits already: dropped
  kWaits,            // it waits for the one being spoken
  kReplacesWaiting,  // it waits, in place of the other code that waited
};

class AnnouncementQueue {
 public:
  Offer offer(int code);

  // The announcement being spoken has ended: the one that waited is being
  // spoken now (the caller starts it), or nothing is.
  std::optional<int> finish();

  std::optional<int> speaking() const { return speaking_; }
  std::optional<int> waiting() const { return waiting_; }

 private:
  std::optional<int> speaking_;
  std::optional<int> waiting_;
};

}  // namespace binbot::speech

#endif
