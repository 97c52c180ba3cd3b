/* voice.h -- the robot's voice: speak(code) hands the announcement to a
 * thread of the voice's own and returns at once; the thread says what the
 * announcement queue (speech/announcement_queue.h) says next, one at a time.
 *
 * The routine's thread never waits for the voice: a call takes a lock that
 * the voice's thread holds only to look at the queue, never while a phrase
 * is being made or played. */
#ifndef BINBOT_SPEECH_VOICE_H
#define BINBOT_SPEECH_VOICE_H

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "speech/announcement_queue.h"
#include "speech/phrases.h"
#include "speech/synthesiser.h"

namespace binbot::speech {

class Voice {
 public:
  // Where an announcement's sound goes.
  class Output {
   public:
    virtual ~Output() = default;
    // Returns once the sound has been heard (or, in silence, once it would
    // have been): until then the announcement is being spoken.
    virtual void play(int code, const Audio& audio) = 0;
    // The voice is closing: a play under way may end early, and later
    // ones return at once. Called from another thread than play.
    virtual void stop() {}
  };

  // sounds: each code's sound, made beforehand; a code without one is not
  // an announcement of this voice, and an empty sound is not spoken.
  Voice(std::map<int, Audio> sounds, std::unique_ptr<Output> output);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Never blocks. A code without a sound gives one line on stderr the first
  // time and is dropped.
  void speak(int code);

  // Drops what waits, lets the announcement being spoken end (the output
  // decides how soon) and ends the voice's thread. Later speak calls are
  // dropped.
  void close();

 private:
  void run();

  const std::map<int, Audio> sounds_;
  std::unique_ptr<Output> output_;
  std::mutex mutex_;
  std::condition_variable wake_;
  AnnouncementQueue queue_;
  bool to_start_ = false;  // the queue's speaking code waits for the thread
  bool closing_ = false;
  std::set<int> unknown_said_;
  std::thread thread_;
};

// The sounds of every code of the phrases, made by the synthesiser; false
// and *error when one cannot be made.
bool make_sounds(Synthesiser& synthesiser, const Phrases& phrases, std::map<int, Audio>* sounds,
                 std::string* error);

}  // namespace binbot::speech

#endif
