/* voice_check.cpp -- the voice's invariant, step by step. */
#include "campaign/voice_check.h"

#include <cstdarg>
#include <cstdio>

namespace campaign {

namespace {

// Variadic with the format attribute so every message's arguments are checked
// against its own conversions.
__attribute__((format(printf, 1, 2))) std::string said(const char* fmt, ...) {
  char text[160];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

double secs(std::int64_t us) { return static_cast<double>(us) * 1e-6; }

}  // namespace

// Settles overdue requests first, then records this one. During speech the latest request wins: if
// 4 and then 5 are asked for while 3 is being said, 5 must follow. Asking for the code being said
// changes nothing.
std::string VoiceCheck::asked(int code, std::int64_t t_us) {
  std::string wrong = at(t_us);
  if (t_us >= end_us_) {
    // Silence: it must begin now, in this very call.
    now_ = code;
    now_at_ = t_us;
  } else if (code != speaking_) {
    next_ = code;
  }
  return wrong;
}

// Three legal starts: none may overlap, one at the exact end must be the waiting code, and
// otherwise it must have been asked for at this same microsecond.
std::string VoiceCheck::spoken(int code, std::int64_t t_us, std::int64_t duration_us) {
  std::string wrong;
  if (t_us < end_us_) {
    wrong = said("announcement %d begun at %.6f s while %d is still being said", code, secs(t_us),
                 speaking_);
  } else if (t_us == end_us_ && next_ != 0) {
    if (code != next_)
      wrong = said("announcement %d follows at %.6f s where %d was asked for last", code,
                   secs(t_us), next_);
  } else if (!(now_ == code && now_at_ == t_us)) {
    wrong = said("announcement %d begun at %.6f s without being asked for (%d was)", code,
                 secs(t_us), now_);
  }
  // Taken over even after a violation, so later steps are judged against what is really being
  // said.
  speaking_ = code;
  end_us_ = t_us + duration_us;
  next_ = 0;
  now_ = 0;
  return wrong;
}

// Both comparisons are strict, because a start at the very moment it is due is still in time. Code
// 0 stands for no request.
std::string VoiceCheck::at(std::int64_t t_us) {
  std::string wrong;
  if (now_ != 0 && t_us > now_at_)
    wrong =
        said("announcement %d asked for in silence at %.6f s and not begun", now_, secs(now_at_));
  else if (next_ != 0 && t_us > end_us_)
    wrong = said("announcement %d waited for the one that ended at %.6f s and was never said",
                 next_, secs(end_us_));
  // Forgets the missed request, so it is reported once and not at every later step.
  if (!wrong.empty()) {
    now_ = 0;
    next_ = 0;
  }
  return wrong;
}

}  // namespace campaign
