/* stop_signals.cpp -- the stop signals' handler: a flag, quit_flag and a
 * byte down a pipe, all async-signal-safe. */
#include "sim/program/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "common/robot.h"

namespace sim {

namespace {

// The signals that end a run, by name.
struct Named {
  int signal;
  const char* name;
  const char* reason;
};
constexpr Named kNames[] = {{SIGINT, "SIGINT", "signal SIGINT"},
                            {SIGTERM, "SIGTERM", "signal SIGTERM"},
                            {SIGHUP, "SIGHUP", "signal SIGHUP"}};

std::atomic<int> first{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler stores it");
int pipe_fds[2] = {-1, -1};

void on_signal(int n) {
  const int saved = errno;
  int none = 0;
  if (!first.compare_exchange_strong(none, n)) {
    // A second one: the default action, once this handler returns.
    signal(n, SIG_DFL);
    raise(n);
  } else {
    quit_flag = 1;
    if (pipe_fds[1] >= 0) {
      const char byte = 0;
      (void)!write(pipe_fds[1], &byte, 1);
    }
  }
  errno = saved;
}

}  // namespace

void catch_stop_signals(bool pipe) {
  if (pipe && pipe_fds[0] < 0 && pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    pipe_fds[0] = pipe_fds[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART;
  sigemptyset(&sa.sa_mask);
  for (const Named& s : kNames) sigaddset(&sa.sa_mask, s.signal);
  for (const Named& s : kNames) sigaction(s.signal, &sa, nullptr);
}

void stop_signals_in_worker() {
  pipe_fds[0] = pipe_fds[1] = -1;  // the parent's; the worker closes what it inherits
  first = 0;
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
}

void stop_signals_default() {
  pipe_fds[0] = pipe_fds[1] = -1;
  for (const Named& s : kNames) signal(s.signal, SIG_DFL);
}

int stop_signal() { return first.load(); }

namespace {

const Named* named() {
  for (const Named& n : kNames)
    if (n.signal == first.load()) return &n;
  return nullptr;
}

}  // namespace

const char* stop_signal_name() { return named() ? named()->name : nullptr; }

const char* quit_reason() { return named() ? named()->reason : "quit key"; }

int stop_signal_fd() { return pipe_fds[0]; }

int stop_status(int status) {
  const int n = first.load();
  return n ? 128 + n : status;
}

}  // namespace sim
