/* The simulated cameras: column by bearing, row and size by distance. */
#include <cmath>

#include "common/robot.h"
#include "sim/world/angles.h"
#include "tests/testkit/testkit.h"

namespace {

class CameraTest : public testkit::SimTest {
 protected:
  sim::World& place(double target_x, double target_y, double heading = 0) {
    sim::Config c;
    c.start = sim::Pose{100, 200, heading};
    c.targets = {{target_x, target_y, 10}};
    return rebuild(c);
  }
  static sim::CameraReport front() {
    sim::CameraReport r;
    circle_get_cg(&r.x, &r.y, &r.ratio);
    return r;
  }
  static sim::CameraReport rear() {
    sim::CameraReport r;
    circle_get_cg2(&r.x, &r.y, &r.ratio);
    return r;
  }
};

TEST_F(CameraTest, TargetAheadIsOnTheAxisAndGrowsAsItComesCloser) {
  place(300, 200);
  sim::CameraReport far = front();
  EXPECT_EQ(far.x, 160);
  EXPECT_GT(far.ratio, 3);
  EXPECT_LE(far.y, 150);
  request_set_runmode(1, 50, 160);  // to 40 cm centre to centre
  w().wait(10'000'000);
  const sim::CameraReport near = front();
  EXPECT_GT(near.y, 150);
  EXPECT_GT(near.ratio, far.ratio);
  EXPECT_EQ(rear().ratio, 0) << "the rear camera looks the other way";
}

TEST_F(CameraTest, ColumnGrowsClockwiseAndTheTurnByMinusTheAngleCentresIt) {
  // Target 20 degrees clockwise of the heading: 320 columns span 60 degrees.
  const double a = -20 * sim::kRadPerDeg;
  place(100 + 150 * std::cos(a), 200 + 150 * std::sin(a));
  const sim::CameraReport r = front();
  EXPECT_EQ(r.x, 267);
  request_set_runmode(2, 30, -20);
  w().wait(2'000'000);
  EXPECT_NEAR(front().x, 160, 1);
}

TEST_F(CameraTest, OutOfRangeOrOutOfFieldIsSmall) {
  place(360, 200);  // 260 cm away
  EXPECT_LE(front().ratio, 3);
  place(100, 350);  // 90 degrees to the left
  const sim::CameraReport r = front();
  EXPECT_EQ(r.ratio, 0);
  EXPECT_EQ(r.x, 160);
}

TEST_F(CameraTest, RearCameraSeesBehindWithItsOwnColumns) {
  // Behind and a little to the robot's left, which is the rear camera's right.
  place(100 - 150 * std::cos(10.5 * sim::kRadPerDeg), 200 + 150 * std::sin(10.5 * sim::kRadPerDeg));
  const sim::CameraReport r = rear();
  EXPECT_GT(r.ratio, 3);
  EXPECT_EQ(r.x, 216);  // 10.5 degrees right of the rear camera's axis
  // A half turn less 10 degrees (the half degree left over) faces it.
  request_set_runmode(2, 90, 180 - 10);
  w().wait(2'000'000);
  EXPECT_NEAR(front().x, 160, 3);
}

TEST_F(CameraTest, TakenTargetLeavesTheView) {
  place(250, 200);
  EXPECT_GT(front().ratio, 3);
  w().targets().front().present = false;
  EXPECT_EQ(front().ratio, 0);
}

}  // namespace
