/* announcement_queue.cpp -- the voice's queue of at most one waiting
 * announcement. */
#include "speech/announcement_queue.h"

namespace binbot::speech {

Offer AnnouncementQueue::offer(int code) {
  if (speaking_ == code) return Offer::kAlreadySpeaking;
  if (waiting_ == code) return Offer::kAlreadyWaiting;
  if (!speaking_) {
    speaking_ = code;
    return Offer::kStartNow;
  }
  const bool replaces = waiting_.has_value();
  waiting_ = code;
  return replaces ? Offer::kReplacesWaiting : Offer::kWaits;
}

std::optional<int> AnnouncementQueue::finish() {
  speaking_ = waiting_;
  waiting_.reset();
  return speaking_;
}

}  // namespace binbot::speech
