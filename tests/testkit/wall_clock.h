/* wall_clock.h -- for the tests that wait on the wall clock (a real thread,
 * a real server, a paced run): their upper limits stretch by the factor that
 * the test tree sets in BINBOT_TEST_TIME_SCALE (1 natively, more where the
 * programs run under an emulator such as qemu-user), and whether the tests
 * run under an emulator at all (BINBOT_TEST_EMULATOR names it). Header-only:
 * the tests that stand alone, without the simulator, use it too. */
#ifndef BINBOT_TESTS_TESTKIT_WALL_CLOCK_H
#define BINBOT_TESTS_TESTKIT_WALL_CLOCK_H

#include <chrono>
#include <cstdlib>

namespace testkit {

// The factor; 1 when the variable is unset or not a number of at least 1.
inline double time_scale() {
  const char* s = std::getenv("BINBOT_TEST_TIME_SCALE");
  if (!s || !*s) return 1.0;
  char* end = nullptr;
  const double f = std::strtod(s, &end);
  return (*end == '\0' && f >= 1.0) ? f : 1.0;
}

// An upper limit of a wall-clock wait, stretched by the factor.
template <class Rep, class Period>
std::chrono::milliseconds wall_limit(std::chrono::duration<Rep, Period> limit) {
  const auto ms = std::chrono::duration<double, std::milli>(limit).count() * time_scale();
  return std::chrono::milliseconds(static_cast<long long>(ms));
}
inline double wall_limit_s(double seconds) { return seconds * time_scale(); }

// True when the test tree runs its programs under an emulator.
inline bool under_emulator() {
  const char* e = std::getenv("BINBOT_TEST_EMULATOR");
  return e && *e;
}

}  // namespace testkit

#endif
