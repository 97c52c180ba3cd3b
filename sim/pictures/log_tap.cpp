/* log_tap.cpp -- a cookie stream in front of stdout (glibc's fopencookie). */
#include "sim/pictures/log_tap.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

namespace {

struct Tap {
  World* world = nullptr;
  Recording* recording = nullptr;
  std::FILE* real = nullptr;    // the stream stdout was
  std::FILE* stream = nullptr;  // the tap itself
  std::thread::id owner;
  std::atomic<std::int64_t> last_us{0};
  std::mutex mu;  // the recording's log, against a late line of another thread
  std::string line;
  std::int64_t line_us = 0;
  bool in_line = false;
};

Tap* g_tap = nullptr;

void take(Tap& t, const char* buf, std::size_t n) {
  const bool own = std::this_thread::get_id() == t.owner;
  if (own) t.last_us.store(t.world->now_us(), std::memory_order_relaxed);
  const std::int64_t now = t.last_us.load(std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(t.mu);
  if (!t.recording) return;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = buf[i];
    if (!t.in_line) {
      t.in_line = true;
      t.line_us = now;
    }
    if (c == '\n') {
      t.recording->log_line(t.line_us, t.line);
      t.line.clear();
      t.in_line = false;
    } else {
      t.line += c;
    }
  }
}

ssize_t tap_write(void* cookie, const char* buf, std::size_t n) {
  Tap& t = *static_cast<Tap*>(cookie);
  const std::size_t written = std::fwrite(buf, 1, n, t.real);
  take(t, buf, written);
  return written == n || written > 0 ? static_cast<ssize_t>(written) : -1;
}

}  // namespace

bool tap_log(World& w, Recording& r) {
  if (g_tap) return false;
  auto* t = new Tap;
  t->world = &w;
  t->recording = &r;
  t->real = stdout;
  t->owner = std::this_thread::get_id();
  t->last_us = w.now_us();
  cookie_io_functions_t io{};
  io.write = tap_write;
  t->stream = fopencookie(t, "w", io);
  if (!t->stream) {
    delete t;
    return false;
  }
  // Unbuffered: each printf reaches the tap as it happens, at its own time.
  std::setvbuf(t->stream, nullptr, _IONBF, 0);
  std::fflush(stdout);
  g_tap = t;
  stdout = t->stream;
  return true;
}

void untap_log() {
  Tap* t = g_tap;
  if (!t) return;
  std::fflush(t->stream);
  stdout = t->real;
  {
    std::lock_guard<std::mutex> lock(t->mu);
    if (t->in_line && !t->line.empty()) t->recording->log_line(t->line_us, t->line);
    t->line.clear();
    t->in_line = false;
    // The tap stream stays open (a thread may still hold it); it writes
    // through to the real stdout, so late lines are not lost, only unkept.
    t->recording = nullptr;
  }
  std::fflush(stdout);
}

}  // namespace sim
