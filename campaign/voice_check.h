/* voice_check.h -- the campaign's invariant on the robot's voice, told from
 * what a run shows of it: the codes the routines ask for (speak) and the
 * announcements the loudspeaker begins, with their lengths.
 *
 * The voice keeps up with the robot: an announcement asked for while
 * nothing is said begins at once; while one is said, the newest other code
 * asked for is the one that follows, right at its end; nothing begins while
 * another is being said. So at most one announcement ever waits, and none
 * that the routines asked for long ago. Written apart from the voice's own
 * model (speech/announcement_queue.h), which it checks. */
#ifndef BINBOT_CAMPAIGN_VOICE_CHECK_H
#define BINBOT_CAMPAIGN_VOICE_CHECK_H

#include <cstdint>
#include <string>

namespace campaign {

class VoiceCheck {
 public:
  // Each returns what went wrong, or an empty string. Times in virtual us,
  // never decreasing; a call at one time is told before the announcement it
  // begins.
  std::string asked(int code, std::int64_t t_us);
  std::string spoken(int code, std::int64_t t_us, std::int64_t duration_us);
  // Time has passed to t_us: an announcement that should have begun by now
  // and has not.
  std::string at(std::int64_t t_us);

 private:
  int speaking_ = 0;         // the code of the announcement said last
  std::int64_t end_us_ = 0;  // when it ends
  int next_ = 0;             // the newest other code asked for meanwhile
  int now_ = 0;              // a code asked for in silence, to begin at once
  std::int64_t now_at_ = 0;
};

}  // namespace campaign

#endif
