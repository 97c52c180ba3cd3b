/* narrate.cpp -- stderr narration of the simulated world. */
#include "sim/program/narrate.h"

#include <cstdarg>
#include <cstdio>

namespace sim {

void narrate(const World& w, const char* fmt, ...) {
  if (!w.config().narrate) return;
  const Pose& p = w.pose();
  std::fprintf(stderr, "[sim %9.3f s | %5.1f,%5.1f @%5.1f] ", w.now_s(), p.x, p.y, p.heading);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
}

}  // namespace sim
