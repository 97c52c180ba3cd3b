/* key_watch.cpp -- the console key watch.
 *
 * One POSIX thread reads standard input a byte at a time and echoes every
 * byte; '2' or 'q' sets quit_flag, which the polling routines answer by
 * returning. The thread runs against a person at a console, not against the
 * routines' clock: its pause between keys is wall time, so it sleeps with
 * usleep itself rather than through the clock seam.
 *
 * At end of input (a robot started without a console: standard input from
 * /dev/null or a closed pipe) or on a read error the thread says so once and
 * ends, leaving quit_flag alone; it does not echo the last byte forever.
 */
#include "console/key_watch.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/robot.h"
#include "console/key_watch_internal.h"

namespace {

constexpr useconds_t key_pause_us = 100000;

pthread_t task_id;

// Open once key_watch_create has asked about the new thread: a thread that
// would end at once (no console) is still there to be asked, so the creation
// line always shows its real policy.
std::atomic<bool> queried{false};

void* thread_code(void*) {
  queried.wait(false);
  // "ket" and "plicy" (below) are kept as they are: log readers match these
  // texts.
  std::puts("ket watch thread start");
  char key = 0;
  for (;;) {
    if (std::scanf("%c", &key) != 1) {
      std::puts(std::ferror(stdin) ? "key_watch thread ended: console read error"
                                   : "key_watch thread ended: end of console input");
      return nullptr;
    }
    std::printf("ket pushed  key=%c\n", key);
    if (key == '2' || key == 'q') break;
    usleep(key_pause_us);
  }
  quit_flag = 1;
  return nullptr;
}

}  // namespace

namespace key_watch_internal {

const char* policy_name(int policy) {
  // Indexed by the policy value: 0, 1 and 2 are SCHED_OTHER, SCHED_FIFO and
  // SCHED_RR.
  static const char* const names[] = {"SCHED_OTHER", "SCHED_FIFO", "SCHED_RR"};
  return policy >= 0 && policy < 3 ? names[policy] : "???";
}

pthread_t watch_thread() { return task_id; }

}  // namespace key_watch_internal

extern "C" int key_watch_create(void) {
  queried = false;
  const int rc = pthread_create(&task_id, nullptr, thread_code, nullptr);
  if (rc != 0) {
    std::printf("key_watch thread create failed (%s)\n", std::strerror(rc));
    return -1;
  }
  // Should the query fail, the line shows "???" and priority 0.
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(task_id, &policy, &param);
  queried = true;
  queried.notify_all();
  std::printf("key_watch thread created (plicy = %s, priority = %d)\n",
              key_watch_internal::policy_name(policy), param.sched_priority);
  return 0;
}

extern "C" void key_watch_cancel(void) {
  pthread_cancel(task_id);
  std::puts("key_watch thread cancelled");
}
