/* The simulated controller's answer to quit_flag: the routine in progress is
 * left its own test of the flag and a further wait ends the program; in
 * real-time mode a long sleep stops being paced once the flag is set. */
#include <chrono>
#include <thread>

#include "common/clock.h"
#include "common/robot.h"
#include "sim/program/narration.h"
#include "sim/program/pacer.h"
#include "sim/program/quit_watch.h"
#include "tests/testkit/testkit.h"
#include "tests/testkit/wall_clock.h"

namespace {

class QuitWatchTest : public testkit::SimTest {
 protected:
  sim::Config config() const override {
    sim::Config c;
    c.narrate = true;
    return c;
  }
};

TEST_F(QuitWatchTest, LeavesTheRoutineItsTestThenStopsTheDriveAndEndsAtTheNextWait) {
  sim::narrate_on_stderr(w());
  int earlier_hook_calls = 0;
  w().observers().after_waits([&](sim::World&) { ++earlier_hook_calls; });
  sim::watch_quit_flag(w());
  request_set_runmode(1, 20, 500);
  clock_usleep(1000);
  quit_flag = 1;  // the key-watch thread's store, between two polls
  clock_usleep(1000);
  EXPECT_EQ(earlier_hook_calls, 2);
  EXPECT_EQ(w().drive().mode, 1);  // still going: a polling routine returns here

  EXPECT_EXIT(clock_usleep(1000), ::testing::ExitedWithCode(0),
              "drive: stop \\(quit key\\)\n.*run ended by the quit key: circle_flag 0");
}

TEST_F(QuitWatchTest, RealTimePacingLetsALongSleepGoOnceQuitFlagIsSet) {
  sim::Config c = config();
  c.realtime = 1;
  rebuild(c);
  sim::pace_in_real_time(w());
  std::thread key([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    quit_flag = 1;
  });
  const auto start = std::chrono::steady_clock::now();
  clock_sleep(30);
  const auto took = std::chrono::steady_clock::now() - start;
  key.join();

  EXPECT_EQ(w().now_us(), 30000000);  // the virtual time of the sleep still passes
  EXPECT_LT(took, testkit::wall_limit(std::chrono::seconds(10)));
}

}  // namespace
