/* quit_watch.cpp -- a quit key ends a simulated run at any moment.
 *
 * The key-watch thread only stores quit_flag; the patrol search never reads
 * it, so the controller watches the flag itself, after every virtual wait of
 * the routines' thread. The program ends from inside that wait, through the
 * end the program gave (binbot-sim writes its summary and checks its trace
 * there) and exit(). */
#include "sim/program/quit_watch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/robot.h"
#include "console/key_watch.h"
#include "sim/program/narrate.h"

// The key-watch thread is never joined (the module offers no join): once it
// has ended, at a quit key or at the end of standard input, it stays a
// finished, unjoined thread until the program exits. That is how the
// controller uses it, not a leak worth a ThreadSanitizer report.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

namespace sim {

namespace {

[[noreturn]] void end_run(World& w, const RunEnd& end) {
  w.trace().record(w.now_us(), "controller_stop", {});
  if (w.drive().mode != 0) narrate(w, "drive: stop (quit key)");
  w.request(0, 0, 0);
  std::fflush(stdout);
  narrate(
      w,
      "run ended by the quit key: circle_flag %d, cir_dir %d, %.0f cm driven, %llu service calls",
      circle_flag, cir_dir, w.odometer_cm(), static_cast<unsigned long long>(w.trace().total()));
  if (end) end(w);
  std::exit(0);
}

}  // namespace

void watch_quit_flag(World& w, RunEnd end) {
  w.on_wait = [previous = std::move(w.on_wait), end = std::move(end),
               seen = false](World& world) mutable {
    if (previous) previous(world);
    if (quit_flag == 0) return;
    if (!seen) {
      seen = true;
      narrate(world, "quit_flag 1: the run ends");
      return;
    }
    end_run(world, end);
  };
}

void start_quit_watch(World& w, RunEnd end) {
  watch_quit_flag(w, std::move(end));
  if (key_watch_create() != 0) {
    narrate(w, "no key watch: the run cannot be ended from the console");
    return;
  }
  // Give the key watch a moment to print its start line (and, with no
  // console, its end-of-input line) before the routines' log begins, so
  // that a run's stdout reads the same every time.
  usleep(50000);
}

}  // namespace sim
