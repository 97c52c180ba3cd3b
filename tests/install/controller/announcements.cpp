// announcements.cpp -- the announcements library's entry for alone.c, in C:
// what the queue model does with a first announcement.
#include "speech/announcement_queue.h"

extern "C" int announcements_first_starts(void) {
  binbot::speech::AnnouncementQueue queue;
  return queue.offer(2) == binbot::speech::Offer::kStartNow;
}
