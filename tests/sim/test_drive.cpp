/* The simulated drive controller keeps the promises the routines rely on. */
#include <cmath>

#include "common/robot.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

// Each test starts in the open room with the robot at (300, 200), heading 0. Requests go through
// the same service calls the routines use, and nothing moves until w().wait() advances the virtual
// clock, given in microseconds.
class DriveTest : public testkit::SimTest {
 protected:
  sim::Config config() const override { return testkit::open_room(); }
  struct Read {
    int mode, speed, dist;
  };
  static Read read() {
    Read r{};
    // The three values come back through pointers. This is itself a service call, so each read()
    // adds an entry to the trace.
    request_get_runmode(&r.mode, &r.speed, &r.dist);
    return r;
  }
};

TEST_F(DriveTest, StraightRunCoversItsDistanceAtItsSpeed) {
  request_set_runmode(1, 20, 100);
  Read r = read();
  EXPECT_EQ(r.mode, 1) << "non-zero right after the request";
  EXPECT_EQ(r.dist, 0);
  // 4.9 s at 20 cm/s is 98 cm, just short of the 100 cm asked for, so the run must still be on;
  // the next 0.1 s completes it.
  w().wait(4'900'000);
  r = read();
  EXPECT_EQ(r.mode, 1);
  EXPECT_EQ(r.speed, 20);
  EXPECT_EQ(r.dist, 98);
  w().wait(100'000);
  r = read();
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.dist, 100);
  EXPECT_DOUBLE_EQ(w().pose().x, 400);
  EXPECT_DOUBLE_EQ(w().pose().y, 200);
}

TEST_F(DriveTest, BackwardRunReadsNegativeAndMovesBack) {
  request_set_runmode(1, 20, -50);
  w().wait(1'000'000);
  EXPECT_EQ(read().dist, -20);
  // 50 cm at 20 cm/s takes 2.5 s, so this wait runs well past the end and shows that the robot
  // doesn't overshoot.
  w().wait(5'000'000);
  const Read r = read();
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.dist, -50);
  EXPECT_NEAR(w().pose().x, 250, 1e-9);
}

TEST_F(DriveTest, TurnIsSignedCounterClockwiseAndCoversNoDistance) {
  request_set_runmode(2, 30, -90);
  w().wait(1'000'000);
  EXPECT_EQ(read().mode, 2);
  // One second at 30 degrees a second from heading 0 gives -30, which the pose holds wrapped as
  // 330.
  EXPECT_NEAR(w().pose().heading, 330, 1e-9);
  w().wait(2'000'000);
  const Read r = read();
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.dist, 0);
  EXPECT_NEAR(w().pose().heading, 270, 1e-9);
  EXPECT_DOUBLE_EQ(w().pose().x, 300);
}

TEST_F(DriveTest, StopHaltsMidRunAndKeepsTheDistanceCovered) {
  request_set_runmode(1, 40, 200);
  w().wait(1'000'000);
  // Mode 0 stops at once, with no wait needed. The 40 cm of the first second stay readable.
  request_set_runmode(0, 0, 0);
  Read r = read();
  EXPECT_EQ(r.mode, 0);
  EXPECT_EQ(r.speed, 0);
  EXPECT_EQ(r.dist, 40);
  w().wait(3'000'000);
  EXPECT_DOUBLE_EQ(w().pose().x, 340);
}

TEST_F(DriveTest, NewRequestReplacesTheMotion) {
  request_set_runmode(1, 40, 200);
  w().wait(1'000'000);
  // The 160 cm left of the run are dropped, not queued, and the distance count starts again at 0.
  // The turn takes 1 s of the 10 s wait, in which x must stay at 340.
  request_set_runmode(2, 90, 90);
  EXPECT_EQ(read().dist, 0);
  w().wait(10'000'000);
  EXPECT_NEAR(w().pose().x, 340, 1e-9);
  EXPECT_NEAR(w().pose().heading, 90, 1e-9);
}

TEST_F(DriveTest, ZeroAmountEndsAtTheFirstWait) {
  request_set_runmode(1, 20, 0);
  EXPECT_EQ(read().mode, 1);
  // A request is never finished inside the call itself; even with nothing to cover, mode stays
  // non-zero until time passes, and one microsecond is enough.
  w().wait(1);
  EXPECT_EQ(read().mode, 0);
}

TEST_F(DriveTest, WallStopsTheRobotAndTheStallGuardEndsTheRun) {
  // 300 cm to the right wall minus the robot's radius: 280 cm of room.
  request_set_runmode(1, 40, 400);
  // 280 cm at 40 cm/s takes exactly these 7 s, so the robot has just touched the wall.
  w().wait(7'000'000);
  EXPECT_EQ(read().mode, 1);
  EXPECT_NEAR(w().pose().x, 600 - sim::kRobotRadius, 1e-9);
  w().wait(2'900'000);
  EXPECT_EQ(read().mode, 1) << "still pushing against the wall";
  w().wait(200'000);
  EXPECT_EQ(read().mode, 0);
  // The distance counts ground really covered, so it stays at 280 although 400 was asked for.
  EXPECT_EQ(read().dist, 280);
  EXPECT_NEAR(w().odometer_cm(), 280, 1e-9);
}

TEST_F(DriveTest, ServiceCallsAreTracedWithVirtualTime) {
  request_set_runmode(2, 20, 45);
  w().wait(250'000);
  read();
  const auto& c = trace().calls();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].text(), "request_set_runmode(2, 20, 45)");
  EXPECT_EQ(c[0].t_us, 0);
  // The trace shows the values the getter handed back, here mode 2, speed 20 and distance 0, not
  // the pointers passed in. Waiting leaves no entry.
  EXPECT_EQ(c[1].text(), "request_get_runmode(2, 20, 0)");
  EXPECT_EQ(c[1].t_us, 250'000);
}

TEST_F(DriveTest, ScheduledEventsRunAtTheirTimeInsideAWait) {
  std::int64_t seen_at = -1;
  double x_then = 0;
  request_set_runmode(1, 10, 100);
  // The callback captures locals by reference, which holds because it runs inside the wait below.
  // The robot must be moved up to the event's time first: 2.5 s at 10 cm/s gives 325, not the 350
  // of the wait's end.
  w().at(2'500'000, [&](sim::World& world) {
    seen_at = world.now_us();
    x_then = world.pose().x;
  });
  w().wait(5'000'000);
  EXPECT_EQ(seen_at, 2'500'000);
  EXPECT_NEAR(x_then, 325, 1e-9);
}

// A flat battery: the wheels stop where they are, in the middle of a run,
// and no request moves them again; the world asks to end the run.
TEST_F(DriveTest, StopsDeadWhereTheBatteryGoesFlatAndMovesNoMore) {
  sim::Config c = config();
  c.battery_drain_per_hour = 0.36;  // 0.1 mV a second
  // 0.001 V above the cut-off at 0.0001 V a second leaves 10 s. The 280 cm run would need 14 s, so
  // the battery ends it, not the distance.
  c.battery_volts = sim::kDriveCutoffVolts + 0.001;
  rebuild(c);
  request_set_runmode(1, 20, 280);
  w().wait(9'999'000);
  EXPECT_EQ(read().mode, 1);
  EXPECT_EQ(w().end_asked(), nullptr);
  w().wait(2'000);
  EXPECT_EQ(read().mode, 0) << "stopped by the cut-off, 10 s into the run";
  EXPECT_NEAR(w().pose().x, 300 + 20 * 10, 1e-3);
  EXPECT_STREQ(w().end_asked(), "flat battery");
  EXPECT_EQ(w().end_outcome(), sim::Outcome::kFlat);

  // Both kinds of motion are tried, as each could move the robot in its own way: a run would
  // change x, a turn the heading.
  request_set_runmode(1, 20, 50);
  request_set_runmode(2, 20, 90);
  w().wait(5'000'000);
  EXPECT_EQ(read().mode, 0);
  EXPECT_NEAR(w().pose().x, 500, 1e-3);
  EXPECT_EQ(w().pose().heading, 0);
}

// When it goes flat: at the cut-off of its reading at its drain, the last
// reading (a sag) counting.
TEST(FlatBattery, ComesAtTheCutOffOfTheLastReading) {
  constexpr std::int64_t kS = 1'000'000, kNever = -1;
  const struct {
    const char* name;
    double volts, drain_per_hour;
    std::int64_t sag_us;  // -1: none
    double sag_volts;
    std::int64_t flat_us;
  } cases[] = {
      {"drained to the cut-off", 2.3, 0.3, -1, 0, 3600 * kS},
      {"no drain", 7.4, 0, -1, 0, kNever},
      {"flat from the start", 1.5, 0.3, -1, 0, 0},
      {"a sag below the cut-off", 7.4, 0.3, 100 * kS, 1.8, 100 * kS},
      {"a sag above it, drained from there", 7.4, 0.3, 100 * kS, 2.15, 1900 * kS},
      {"a sag that lifts it voids the cut-off before", 2.3, 0.3, 100 * kS, 4.0, 24100 * kS},
  };
  // The expected times follow from volts above the cut-off divided by drain. A sag to 2.15 V
  // leaves 0.15 V, at 0.3 V an hour 1800 s, counted from the sag at 100 s: 1900 s.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    sim::Config c = testkit::open_room();
    c.battery_volts = k.volts;
    c.battery_drain_per_hour = k.drain_per_hour;
    sim::World& w = sim::reset(c);
    if (k.sag_us >= 0) sim::battery_sag_at(w, k.sag_us, k.sag_volts);
    // The forecast takes in a sag only once it has happened, so time is first brought to it.
    w.wait(k.sag_us >= 0 ? k.sag_us : 0);
    if (k.flat_us == kNever) {
      // INT64_MAX stands for a battery that never goes flat; the 1000 hours that follow check that
      // the world keeps to it.
      EXPECT_EQ(w.flat_at_us(), INT64_MAX);
      w.wait(1000 * 3600 * kS);
      EXPECT_FALSE(w.battery_flat());
      continue;
    }
    EXPECT_NEAR(static_cast<double>(w.flat_at_us()), static_cast<double>(k.flat_us), 1.0);
    if (w.flat_at_us() > w.now_us()) {
      // Stops one microsecond before the forecast, so that the wait(1) below crosses it exactly.
      // Cases already flat by now skip this step.
      w.wait(w.flat_at_us() - 1 - w.now_us());
      EXPECT_FALSE(w.battery_flat());
      EXPECT_EQ(w.end_asked(), nullptr);
    }
    w.wait(1);
    EXPECT_TRUE(w.battery_flat());
    EXPECT_LE(w.battery(), sim::kDriveCutoffVolts);
    EXPECT_STREQ(w.end_asked(), "flat battery");
  }
}

}  // namespace
