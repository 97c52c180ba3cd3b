/* quit_watch.cpp -- a quit key ends a simulated run at any moment.
 *
 * The key-watch thread only stores quit_flag; the patrol search never reads
 * it, so the controller watches the flag itself, after every virtual wait of
 * the routines' thread. The program ends from inside that wait, through the
 * end the program gave (binbot-sim writes its summary and checks its trace
 * there) and exit(). */
#include "sim/program/quit_watch.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "common/robot.h"
#include "console/key_watch.h"
#include "sim/program/key_console.h"
#include "sim/program/stop_signals.h"

// The key-watch thread is never joined (the module offers no join): once it
// has ended, at a quit key or at the end of standard input, it stays a
// finished, unjoined thread until the program exits. That is how the
// controller uses it, not a leak worth a ThreadSanitizer report.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }

namespace sim {

namespace {

class QuitWatch final : public Observer {
 public:
  explicit QuitWatch(RunEnd end) : end_(std::move(end)) {}
  unsigned hears() const override { return kHearsWaits; }
  void waited(World& w, std::int64_t) override {
    if (quit_flag == 0) return;
    if (!seen_) {
      seen_ = true;
      if (const char* signal = stop_signal_name())
        tell(w, "%s: quit_flag 1: the run ends", signal);
      else
        tell(w, "quit_flag 1: the run ends");
      return;
    }
    stop_run(w, quit_reason(), end_);
  }

 private:
  RunEnd end_;
  bool seen_ = false;
};

}  // namespace

void watch_quit_flag(World& w, RunEnd end) {
  w.observers().adopt(std::make_unique<QuitWatch>(std::move(end)));
}

void start_quit_watch(World& w, RunEnd end) {
  watch_quit_flag(w, std::move(end));
  hand_console_over();
  // The creation line before the key watch's start line, every time: its
  // thread cannot print while this one holds stdout.
  flockfile(stdout);
  const int created = key_watch_create();
  funlockfile(stdout);
  if (created != 0) {
    tell(w, "no key watch: the run cannot be ended from the console");
    return;
  }
  // The routines' log begins once the key watch has said what it has to say
  // before a key comes (its start line; with no console, its end of input),
  // so that a run's stdout reads the same every time.
  wait_for_key_watch();
}

}  // namespace sim
