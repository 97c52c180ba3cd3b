/* The console key watch on a real thread: standard input is a pipe that the
 * test writes to, standard output a file that it reads while the thread
 * runs. Every wait is bounded; the thread is joined before each test ends. */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/robot.h"
#include "console/key_watch.h"
#include "console/key_watch_internal.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/testkit.h"
#include "tests/testkit/wall_clock.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using Lines = std::vector<std::string>;

const auto kPatience = testkit::wall_limit(milliseconds(2000));  // far beyond any expected delay
const std::string kCreated = "key_watch thread created (plicy = SCHED_OTHER, priority = 0)";
constexpr std::string_view kCreatedPrefix = "key_watch thread created (";
const std::string kStart = "ket watch thread start";
constexpr const char* kEndLine = "key_watch thread ended: end of console input";
constexpr const char* kErrorLine = "key_watch thread ended: console read error";

std::string echo(char key) { return std::string("ket pushed  key=") + key; }

// Runs, when set, inside the creator's scheduling query, just before it.
std::function<void()> g_before_query;

class KeyWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::reset_robot_state();
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    saved_stdin_ = dup(STDIN_FILENO);
    dup2(p[0], STDIN_FILENO);
    close(p[0]);
    feed_fd_ = p[1];
    forget_stdin_state();
  }

  void TearDown() override {
    if (running_) {
      key_watch_cancel();
      join();
    }
    const std::string out = out_.stop();
    end_input();
    dup2(saved_stdin_, STDIN_FILENO);
    close(saved_stdin_);
    forget_stdin_state();
    // GoogleTest's failure messages went to the captured file as well.
    if (HasFailure()) std::fwrite(out.data(), 1, out.size(), stdout);
  }

  // Whatever an earlier test left buffered or flagged in the stdin stream.
  static void forget_stdin_state() {
    __fpurge(stdin);
    std::clearerr(stdin);
  }

  void create() {
    ASSERT_EQ(key_watch_create(), 0);
    running_ = true;
  }
  void feed(std::string_view bytes) {
    ASSERT_EQ(write(feed_fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void end_input() {
    if (feed_fd_ >= 0) close(feed_fd_);
    feed_fd_ = -1;
  }

  std::string output() { return out_.peek(); }
  // Waits until the output contains text; false after patience.
  bool wait_for(std::string_view text, milliseconds patience = kPatience) {
    const auto deadline = steady_clock::now() + patience;
    while (output().find(text) == std::string::npos) {
      if (steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }
  // The thread's own lines: the output without the creation line, which the
  // other thread prints in no fixed order with them.
  Lines thread_lines() {
    Lines l = testkit::lines(output());
    std::erase_if(l, [](const std::string& line) { return line.starts_with(kCreatedPrefix); });
    return l;
  }
  int count_lines(const std::string& line) {
    const Lines l = testkit::lines(output());
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }

  // Joins the thread within kPatience and returns its result.
  void* join() {
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += std::chrono::duration_cast<std::chrono::seconds>(kPatience).count();
    void* result = nullptr;
    const int rc = pthread_timedjoin_np(key_watch_internal::watch_thread(), &result, &deadline);
    EXPECT_EQ(rc, 0) << "the key-watch thread did not end";
    if (rc == 0) running_ = false;
    return result;
  }
  bool alive() {
    void* result = nullptr;
    if (pthread_tryjoin_np(key_watch_internal::watch_thread(), &result) == EBUSY) return true;
    running_ = false;
    return false;
  }

  int feed_fd_ = -1;

 private:
  bool running_ = false;
  int saved_stdin_ = -1;
  testkit::FdCapture out_{STDOUT_FILENO};
};

class QuitKey : public KeyWatchTest, public ::testing::WithParamInterface<char> {};

TEST_P(QuitKey, EchoesItSetsQuitFlagAndLeavesTheLineEndUnread) {
  const char key = GetParam();
  create();
  feed(std::string(1, key) + "\n");
  EXPECT_EQ(join(), nullptr);

  EXPECT_EQ(quit_flag, 1);
  EXPECT_EQ(count_lines(kCreated), 1);
  EXPECT_EQ(thread_lines(), (Lines{kStart, echo(key)}));
  end_input();  // a consumed line end would make this read EOF, not block
  EXPECT_EQ(std::fgetc(stdin), '\n');
  EXPECT_EQ(std::fgetc(stdin), EOF);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitKey, ::testing::Values('q', '2'),
                         [](const auto& test) { return std::string("key_") + test.param; });

TEST_F(KeyWatchTest, OtherBytesAreEchoedOneAtATimeWithAPauseAndTheWatchGoesOn) {
  create();
  const auto fed = steady_clock::now();
  feed("a\n");
  ASSERT_TRUE(wait_for(echo('\n') + "\n"));
  // The line end is read only after the pause that follows a.
  EXPECT_GE(steady_clock::now() - fed, milliseconds(100));
  EXPECT_EQ(thread_lines(), (Lines{kStart, echo('a'), "ket pushed  key=", ""}));
  EXPECT_TRUE(alive());
  EXPECT_EQ(quit_flag, 0);

  feed("Q");
  ASSERT_TRUE(wait_for(echo('Q')));
  EXPECT_TRUE(alive());
  EXPECT_EQ(quit_flag, 0);

  feed("q");
  EXPECT_EQ(join(), nullptr);
  EXPECT_EQ(quit_flag, 1);
  EXPECT_EQ(thread_lines(),
            (Lines{kStart, echo('a'), "ket pushed  key=", "", echo('Q'), echo('q')}));
}

// Cancelled while it waits for a byte, and while it pauses after one.
class Cancel : public KeyWatchTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Cancel, EndsTheThreadAndLeavesQuitFlagAlone) {
  const std::string before = GetParam();
  create();
  feed(before);
  ASSERT_TRUE(wait_for(before.empty() ? kStart : echo(before[0])));
  key_watch_cancel();
  EXPECT_EQ(join(), PTHREAD_CANCELED);

  EXPECT_EQ(quit_flag, 0);
  Lines expected{kStart};
  if (!before.empty()) expected.push_back(echo(before[0]));
  expected.push_back("key_watch thread cancelled");
  EXPECT_EQ(thread_lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Moments, Cancel, ::testing::Values("", "x"), [](const auto& test) {
  return std::string(*test.param ? "DuringThePause" : "WhileWaitingForAByte");
});

enum class InputEnd { kClosed, kReadError };

struct EndCase {
  const char* label;
  const char* before;  // bytes written before the input ends
  InputEnd end;
  const char* last_line;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.label; }

class EndOfInput : public KeyWatchTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfInput, SaysSoOnceAndEndsWithoutQuit) {
  const EndCase c = GetParam();
  if (c.end == InputEnd::kReadError) dup2(feed_fd_, STDIN_FILENO);  // cannot be read
  create();
  feed(c.before);
  if (c.end == InputEnd::kClosed) end_input();
  EXPECT_EQ(join(), nullptr);

  EXPECT_EQ(quit_flag, 0);
  EXPECT_EQ(count_lines(kCreated), 1);
  Lines expected{kStart};
  for (const char* b = c.before; *b; ++b) expected.push_back(echo(*b));
  expected.push_back(c.last_line);
  EXPECT_EQ(thread_lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndOfInput,
    ::testing::Values(EndCase{"AfterTwoBytes", "ab", InputEnd::kClosed, kEndLine},
                      EndCase{"AtOnce", "", InputEnd::kClosed, kEndLine},
                      EndCase{"ReadError", "", InputEnd::kReadError, kErrorLine}),
    [](const auto& test) { return std::string(test.param.label); });

// A thread that ends at once (no console) may be gone before its creator asks
// about it; the query waits here until it would be, and the line still names
// the thread's policy, not "???".
TEST_F(KeyWatchTest, CreationLineShowsThePolicyOfAThreadThatEndsAtOnce) {
  end_input();
  g_before_query = [this] {
    if (wait_for(kEndLine, milliseconds(300))) std::this_thread::sleep_for(milliseconds(20));
  };
  create();
  g_before_query = nullptr;
  join();
  EXPECT_EQ(count_lines(kCreated), 1);
  EXPECT_EQ(thread_lines(), (Lines{kStart, kEndLine}));
}

TEST_F(KeyWatchTest, FailedCreationPrintsOnlyTheFailureLine) {
  // A default stack that no address space can hold, 32-bit or 64-bit (a
  // megabyte short of all of it, so that adding the guard page cannot wrap
  // around): every creation fails for want of memory.
  pthread_attr_t saved, huge;
  ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
  pthread_attr_init(&huge);
  pthread_attr_setstacksize(&huge, std::numeric_limits<size_t>::max() - (size_t{1} << 20));
  ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
  const int rc = key_watch_create();
  pthread_setattr_default_np(&saved);
  pthread_attr_destroy(&huge);
  pthread_attr_destroy(&saved);

  EXPECT_EQ(rc, -1);
  EXPECT_EQ(testkit::lines(output()),
            (Lines{"key_watch thread create failed (Resource temporarily unavailable)"}));
  EXPECT_EQ(quit_flag, 0);
}

struct PolicyCase {
  int policy;
  const char* name;
};
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.policy; }

class PolicyName : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyName, FollowsTheTable) {
  EXPECT_STREQ(key_watch_internal::policy_name(GetParam().policy), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Table, PolicyName,
                         ::testing::Values(PolicyCase{0, "SCHED_OTHER"},
                                           PolicyCase{1, "SCHED_FIFO"}, PolicyCase{2, "SCHED_RR"},
                                           PolicyCase{3, "???"}, PolicyCase{5, "???"},
                                           PolicyCase{-1, "???"}),
                         [](const auto& test) {
                           const int p = test.param.policy;
                           return (p < 0 ? "minus" : "") + std::to_string(p < 0 ? -p : p);
                         });

// The new thread inherits the creating thread's scheduling; the creation line
// reports what the query finds on the new thread.
struct SchedCase {
  const char* label;
  int policy;
  int priority;
  const char* line;
};
void PrintTo(const SchedCase& c, std::ostream* os) { *os << c.label; }

class CreationLine : public KeyWatchTest, public ::testing::WithParamInterface<SchedCase> {};

TEST_P(CreationLine, ShowsTheNewThreadsPolicyAndPriority) {
  const SchedCase c = GetParam();
  int old_policy = 0;
  sched_param old_param{};
  pthread_getschedparam(pthread_self(), &old_policy, &old_param);
  sched_param param{};
  param.sched_priority = c.priority;
  if (pthread_setschedparam(pthread_self(), c.policy, &param) != 0)
    GTEST_SKIP() << "this process may not use that scheduling policy";
  create();
  pthread_setschedparam(pthread_self(), old_policy, &old_param);
  ASSERT_TRUE(wait_for(kStart));

  EXPECT_EQ(count_lines(c.line), 1);
  EXPECT_EQ(thread_lines(), (Lines{kStart}));
}

INSTANTIATE_TEST_SUITE_P(
    Policies, CreationLine,
    ::testing::Values(SchedCase{"Batch", SCHED_BATCH, 0,
                                "key_watch thread created (plicy = ???, priority = 0)"},
                      SchedCase{"Fifo", SCHED_FIFO, 10,
                                "key_watch thread created (plicy = SCHED_FIFO, priority = 10)"},
                      SchedCase{"RoundRobin", SCHED_RR, 7,
                                "key_watch thread created (plicy = SCHED_RR, priority = 7)"}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace

// The scheduling query the key watch makes, with room for a test to hold the
// creator back (g_before_query); otherwise the library's own.
extern "C" int pthread_getschedparam(pthread_t thread, int* policy, sched_param* param) {
  using Query = int (*)(pthread_t, int*, sched_param*);
  static const Query real = reinterpret_cast<Query>(dlsym(RTLD_NEXT, "pthread_getschedparam"));
  if (g_before_query) g_before_query();
  return real(thread, policy, param);
}
