/* key_console.cpp -- stdin as a stream of the controller's (glibc's
 * fopencookie), read a byte at a time on the key watch's behalf. */
#include "sim/program/key_console.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sim {

namespace {

struct Console {
  std::mutex m;
  std::condition_variable cv;
  bool handed_over = false;
  bool key_watch_ready = false;
  int reads = 0;            // the key watch's reads so far
  useconds_t delay_us = 0;  // the test hook's
  pthread_key_t on_exit{};  // the key watch's end, told by its thread's own exit
};

// Never destroyed: the key watch's thread may still be telling it as the
// program exits.
Console& console = *new Console;

void ready() {
  const std::lock_guard<std::mutex> lock(console.m);
  console.key_watch_ready = true;
  console.cv.notify_all();
}

bool input_waiting() {
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// On the key watch's thread: each of its reads that finds the stream's
// buffer empty.
ssize_t read_key(void*, char* buf, std::size_t size) {
  int reads = 0;
  {
    const std::lock_guard<std::mutex> lock(console.m);
    reads = ++console.reads;
  }
  if (reads == 1) {
    // Its end (at the end of input or a quit key) is a thread exit.
    pthread_setspecific(console.on_exit, &console);
    if (console.delay_us > 0) usleep(console.delay_us);
  }
  // Nothing there: it will wait, silent until a key comes. A second read:
  // the key that was there before it started has been answered.
  if (reads > 1 || !input_waiting()) ready();
  if (size == 0) return 0;
  ssize_t n = 0;
  do {
    n = read(0, buf, 1);
  } while (n < 0 && errno == EINTR);
  return n;
}

}  // namespace

bool hand_console_over() {
  if (const char* s = std::getenv("BINBOT_SIM_KEY_WATCH_DELAY")) {
    const double seconds = std::strtod(s, nullptr);
    if (seconds > 0 && seconds < 60) console.delay_us = static_cast<useconds_t>(seconds * 1e6);
  }
  if (pthread_key_create(&console.on_exit, [](void*) { ready(); }) != 0) return false;
  cookie_io_functions_t io{};
  io.read = read_key;
  std::FILE* in = fopencookie(nullptr, "r", io);
  if (!in) return false;
  stdin = in;
  console.handed_over = true;
  return true;
}

void wait_for_key_watch() {
  if (!console.handed_over) return;
  std::unique_lock<std::mutex> lock(console.m);
  console.cv.wait(lock, [] { return console.key_watch_ready; });
}

}  // namespace sim
