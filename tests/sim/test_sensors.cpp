/* The simulated obstacle sensors: which switch a contact closes, where the
 * ultrasonic alarm starts, and the hooks that move obstacles, script
 * readings and sag the battery. */
#include <cmath>

#include "common/robot.h"
#include "sim/world/angles.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

class SensorTest : public testkit::SimTest {
 protected:
  sim::Config config() const override { return testkit::open_room(90); }
  static sim::SwitchReport switches() {
    sim::SwitchReport s{};
    io_get_sw(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7]);
    return s;
  }
  static int uss(sim::UltrasonicReport* r = nullptr) {
    sim::UltrasonicReport u;
    u.code = uss_detection(&u.front, &u.back, &u.left, &u.right);
    if (r) *r = u;
    return u.code;
  }
  // An obstacle of radius 10 whose nearest point is `gap` from the rim, at
  // `rel` degrees from the heading.
  sim::Obstacle beside(double rel, double gap) {
    const double a = (w().pose().heading + rel) * sim::kRadPerDeg;
    const double r = sim::kRobotRadius + 10 + gap;
    return {w().pose().x + r * std::cos(a), w().pose().y + r * std::sin(a), 10};
  }
};

struct ContactCase {
  double rel;  // degrees from the heading
  double gap;  // cm between rim and obstacle
  sim::SwitchReport expected;
};

class ContactAt : public SensorTest, public ::testing::WithParamInterface<ContactCase> {};

TEST_P(ContactAt, ClosesTheSwitchOfItsSegment) {
  const auto& c = GetParam();
  sim::place_obstacle(w(), beside(c.rel, c.gap));
  EXPECT_EQ(switches(), c.expected);
  EXPECT_EQ(trace().named("io_get_sw").back().values(),
            std::vector<double>(c.expected.begin(), c.expected.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Segments, ContactAt,
    ::testing::Values(ContactCase{10, 0.0, {1, 0, 1, 1, 1, 1, 1, 1}},
                      ContactCase{-30, 0.2, {1, 1, 0, 1, 1, 1, 1, 1}},
                      ContactCase{50, 0.4, {0, 1, 1, 1, 1, 1, 1, 1}},
                      ContactCase{-80, 0.0, {1, 1, 1, 0, 1, 1, 1, 1}},
                      ContactCase{100, 0.0, {1, 1, 1, 1, 0, 1, 1, 1}},
                      ContactCase{170, 0.0, {1, 1, 1, 1, 1, 0, 1, 1}},
                      ContactCase{-150, 0.0, {1, 1, 1, 1, 1, 1, 0, 1}},
                      ContactCase{-120, 0.3, {1, 1, 1, 1, 1, 1, 1, 0}},
                      ContactCase{0, 0.0, {1, 0, 0, 1, 1, 1, 1, 1}},   // on a border
                      ContactCase{90, 0.0, {0, 1, 1, 1, 0, 1, 1, 1}},  // abeam
                      ContactCase{10, 0.5, {1, 1, 1, 1, 1, 1, 1, 1}},  // a gap, no contact
                      ContactCase{170, 3.0, {1, 1, 1, 1, 1, 1, 1, 1}}));

TEST_F(SensorTest, RunBlockedByAnObstacleOrAWallEndsInContact) {
  // Heading up: 20 cm to the obstacle ahead, then back down into the wall.
  sim::place_obstacle(w(), beside(0, 20));
  request_set_runmode(1, 20, 100);
  w().wait(900'000);
  EXPECT_EQ(switches(), sim::kSwitchesFree);
  w().wait(200'000);
  EXPECT_EQ(switches(), (sim::SwitchReport{1, 0, 0, 1, 1, 1, 1, 1}));

  request_set_runmode(1, 40, -400);
  w().wait(6'000'000);
  EXPECT_NEAR(w().pose().y, sim::kRobotRadius, 1e-9);
  EXPECT_EQ(switches(), (sim::SwitchReport{1, 1, 1, 1, 1, 0, 0, 1}));
}

TEST_F(SensorTest, UltrasonicAlarmsBelow25CentimetresFrontFirst) {
  // Facing the top wall (y = 400): the rim is 180 cm from it.
  sim::UltrasonicReport r;
  EXPECT_EQ(uss(&r), 0);
  EXPECT_EQ(r.front, 180);
  EXPECT_EQ(r.back, 180);
  EXPECT_EQ(r.left, 280);
  EXPECT_EQ(r.right, 280);

  w().set_pose({300, 355, 90});  // 25 cm: not yet
  EXPECT_EQ(uss(&r), 0);
  EXPECT_EQ(r.front, 25);
  w().set_pose({300, 355.5, 90});  // 24.5 cm reads 24
  EXPECT_EQ(uss(&r), 1);
  EXPECT_EQ(r.front, 24);
  EXPECT_EQ(uss_get_f(), 24);

  w().set_pose({300, 44, 90});  // 24 cm to the wall behind
  EXPECT_EQ(uss(), 2);
  sim::place_obstacle(w(), beside(0, 10));  // and an obstacle in front
  EXPECT_EQ(uss(&r), 1);
  EXPECT_EQ(r.front, 10);
  EXPECT_EQ(r.back, 24);
  EXPECT_EQ(trace().named("uss_detection").back().ret, 1);
}

TEST_F(SensorTest, ObstacleComesAndGoesAtItsTimes) {
  const std::size_t i = sim::place_obstacle(w(), beside(180, 5), 1'000'000, 3'000'000);
  EXPECT_EQ(uss(), 0);
  w().wait(1'000'000);
  EXPECT_EQ(uss(), 2);
  EXPECT_TRUE(w().obstacles()[i].present);
  w().wait(1'999'999);
  EXPECT_EQ(uss(), 2);
  w().wait(1);
  EXPECT_EQ(uss(), 0);

  sim::place_obstacle(w(), beside(0, 0));
  EXPECT_EQ(switches()[1], 0) << "placed now: there at once";
  sim::remove_obstacle(w(), 1);
  EXPECT_EQ(switches(), sim::kSwitchesFree);
}

TEST_F(SensorTest, ScriptedReadingsHoldInsideTheirWindowsOnly) {
  sim::place_obstacle(w(), beside(0, 0.2));  // the geometry: front contact and alarm
  sim::script_ultrasonic(w(), 1'000'000, 3'000'000, {7, 8, 9, 10, -1});
  sim::script_ultrasonic(w(), 2'000'000, 2'500'000, {0, 0, 0, 0, 2});
  sim::script_switches(w(), 1'000'000, 2'000'000, {1, 1, 1, 1, 1, 1, 1, 0});

  sim::UltrasonicReport r;
  EXPECT_EQ(uss(), 1);
  EXPECT_EQ(switches()[1], 0);
  w().wait(1'000'000);
  EXPECT_EQ(uss(&r), -1);
  EXPECT_EQ(r.front, 7);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(uss_get_f(), 7);
  EXPECT_EQ(switches(), (sim::SwitchReport{1, 1, 1, 1, 1, 1, 1, 0}));
  w().wait(1'000'000);
  EXPECT_EQ(uss(), 2) << "the later script wins where they overlap";
  EXPECT_EQ(switches()[1], 0);
  w().wait(500'000);
  EXPECT_EQ(uss(), -1);
  w().wait(500'000);
  EXPECT_EQ(uss(), 1);
}

TEST_F(SensorTest, BatterySagsAtItsTimeAndDrainsFromThere) {
  sim::battery_sag_at(w(), 2'000'000, 4.2);
  double v = 0;
  w().wait(1'999'999);
  request_get_batt(&v);
  EXPECT_EQ(v, 7.4);
  w().wait(1);
  request_get_batt(&v);
  EXPECT_EQ(v, 4.2);

  sim::Config c = config();
  c.battery_drain_per_hour = 0.6;
  rebuild(c);
  sim::battery_sag_at(w(), 0, 5.0);
  w().wait(3'600'000'000);
  request_get_batt(&v);
  EXPECT_NEAR(v, 4.4, 1e-9);
}

}  // namespace
