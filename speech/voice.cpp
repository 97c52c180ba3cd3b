/* voice.cpp -- the voice's thread and the routine's side of it. */
#include "speech/voice.h"

#include <cstdio>

#include "speech/phrases.h"

namespace binbot::speech {

Voice::Voice(std::map<int, Audio> sounds, std::unique_ptr<Output> output)
    : sounds_(std::move(sounds)), output_(std::move(output)), thread_([this] { run(); }) {}

Voice::~Voice() { close(); }

void Voice::speak(int code) {
  // sounds_ does not change once the voice runs: read without the lock.
  const auto it = sounds_.find(code);
  if (it == sounds_.end()) {
    std::lock_guard lock(mutex_);
    if (unknown_said_.insert(code).second)
      std::fprintf(stderr, "speech: announcement %d has no phrase; not spoken\n", code);
    return;
  }
  // An empty phrase is dropped before it reaches the queue, so it never takes the place of a
  // waiting announcement.
  if (it->second.samples.empty()) return;
  std::lock_guard lock(mutex_);
  if (closing_) return;
  if (queue_.offer(code) == Offer::kStartNow) {
    to_start_ = true;
    wake_.notify_one();
  }
}

void Voice::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_ && !thread_.joinable()) return;
    closing_ = true;
  }
  wake_.notify_one();
  // Without this, the join below would last as long as a silent wait still running.
  output_->stop();
  if (thread_.joinable()) thread_.join();
}

// The lock is released while a sound plays, so speak() can queue meanwhile. With 2 playing and 4
// waiting, finish() returns 4, and to_start_ lets the next wait pass without a notify. closing_ is
// tested first, so a close drops what waits.
void Voice::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return closing_ || to_start_; });
    if (closing_) return;
    to_start_ = false;
    const int code = *queue_.speaking();
    lock.unlock();
    output_->play(code, sounds_.at(code));
    lock.lock();
    if (queue_.finish()) to_start_ = true;
  }
}

bool make_sounds(Synthesiser& synthesiser, const Phrases& phrases, std::map<int, Audio>* sounds,
                 std::string* error) {
  std::map<int, Audio> made;
  for (int code = kFirstCode; code <= kLastCode; ++code) {
    const std::string& text = *phrases.phrase(code);
    // The entry is made even for an empty phrase: speak() then finds it and stays quiet instead of
    // reporting a code without a phrase.
    Audio& audio = made[code];
    audio.rate = synthesiser.rate();
    if (!text.empty() && !synthesiser.say(text, &audio, error)) return false;
  }
  *sounds = std::move(made);
  return true;
}

}  // namespace binbot::speech
