/* test_announcement_queue.cpp -- the one queue model of the voice: what is
 * dropped, what waits, what replaces what, and what follows an end. */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "speech/announcement_queue.h"

namespace {

using binbot::speech::AnnouncementQueue;
using binbot::speech::Offer;

// One step: speak(code), or (code 0) the announcement being spoken ends.
struct Step {
  int code;
  // For speak: what became of it. For an end: unused.
  Offer offer = Offer::kStartNow;
  // After the step.
  std::optional<int> speaking;
  std::optional<int> waiting;
};

struct QueueCase {
  const char* name;
  std::vector<Step> steps;
};
std::ostream& operator<<(std::ostream& o, const QueueCase& c) { return o << c.name; }

constexpr int kEnd = 0;
constexpr std::nullopt_t kNone = std::nullopt;

class AnnouncementQueueSteps : public ::testing::TestWithParam<QueueCase> {};

TEST_P(AnnouncementQueueSteps, FollowTheModel) {
  AnnouncementQueue q;
  int i = 0;
  for (const Step& s : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(i++));
    if (s.code == kEnd) {
      EXPECT_EQ(q.finish(), s.speaking) << "an end starts what waited, or nothing";
    } else {
      EXPECT_EQ(q.offer(s.code), s.offer);
    }
    EXPECT_EQ(q.speaking(), s.speaking);
    EXPECT_EQ(q.waiting(), s.waiting);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, AnnouncementQueueSteps,
    ::testing::Values(QueueCase{"TheOneBeingSpokenIsNotQueuedAgain",
                                {{2, Offer::kStartNow, 2, kNone},
                                 {2, Offer::kAlreadySpeaking, 2, kNone},
                                 {2, Offer::kAlreadySpeaking, 2, kNone},
                                 {kEnd, {}, kNone, kNone},
                                 // Asked again after it ended: spoken again.
                                 {2, Offer::kStartNow, 2, kNone}}},
                      QueueCase{"TheOneWaitingIsNotQueuedAgain",
                                {{4, Offer::kStartNow, 4, kNone},
                                 {5, Offer::kWaits, 4, 5},
                                 {5, Offer::kAlreadyWaiting, 4, 5},
                                 {4, Offer::kAlreadySpeaking, 4, 5},
                                 {kEnd, {}, 5, kNone},
                                 {kEnd, {}, kNone, kNone}}},
                      QueueCase{"ANewerCodeReplacesTheOneWaiting",
                                {{2, Offer::kStartNow, 2, kNone},
                                 {5, Offer::kWaits, 2, 5},
                                 {3, Offer::kReplacesWaiting, 2, 3},
                                 {5, Offer::kReplacesWaiting, 2, 5},
                                 {kEnd, {}, 5, kNone}}},
                      // The full-bin loop asks for 5 and 3 in turn every 3 s: while 5 is
                      // spoken, 3 waits; then 5 waits behind 3, and so on, never more.
                      QueueCase{"TwoCodesInTurnAlternate",
                                {{5, Offer::kStartNow, 5, kNone},
                                 {3, Offer::kWaits, 5, 3},
                                 {5, Offer::kAlreadySpeaking, 5, 3},
                                 {kEnd, {}, 3, kNone},
                                 {5, Offer::kWaits, 3, 5},
                                 {3, Offer::kAlreadySpeaking, 3, 5},
                                 {kEnd, {}, 5, kNone}}},
                      QueueCase{"AnEndWithNothingSpokenStaysIdle", {{kEnd, {}, kNone, kNone}}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
