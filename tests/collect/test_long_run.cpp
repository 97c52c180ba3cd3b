/* Long seeded runs with a real camera's noise and a real drive's errors, in
 * either camera mode: the robot does not get stuck on a target at the edge
 * of its cameras' range, visit after visit. */
#include <string>

#include "common/robot.h"
#include "sim/controller/controller.h"
#include "tests/testkit/testkit.h"

namespace {

class LongRun : public testkit::SimTest, public ::testing::WithParamInterface<sim::CameraMode> {};

TEST_P(LongRun, NearlyEveryVisitEndsAtTheTarget) {
  constexpr int kVisits = 300;
  sim::Config c;
  c.seed = 1;
  c.epoch += 86400;
  c.trace = false;
  c.camera_mode = GetParam();
  c.camera_noise.on = true;
  c.drive_error.on = true;
  c.visit.visitors.assign(kVisits, sim::Visitor::kDrop);
  sim::World& w = rebuild(c);
  const sim::Summary s = sim::run_visits(w, kVisits);
  ASSERT_EQ(s.visits, kVisits);
  const int lost = s.outcomes[static_cast<int>(sim::Outcome::kLost)];
  const int collected = s.outcomes[static_cast<int>(sim::Outcome::kCollected)] +
                        s.outcomes[static_cast<int>(sim::Outcome::kFull)];
  EXPECT_EQ(collected + lost, kVisits) << "every visitor drops the rubbish in";
  // At most 3% lost in either mode: so both collect 97% or more, within 3
  // points of each other.
  EXPECT_LE(lost, kVisits * 3 / 100);
  EXPECT_GT(lost, 0) << "a real camera at the edge of its range loses a target now and then";
  // Taken items stay on the list but not in the room, where one item lies
  // at a time.
  EXPECT_EQ(w.in_room().size(), 1u);
  EXPECT_EQ(w.targets().size(), static_cast<std::size_t>(collected) + 1);
}

std::string mode_name(const ::testing::TestParamInfo<sim::CameraMode>& p) {
  return p.param == sim::CameraMode::kRendered ? "rendered" : "geometric";
}

INSTANTIATE_TEST_SUITE_P(Cameras, LongRun,
                         ::testing::Values(sim::CameraMode::kGeometric, sim::CameraMode::kRendered),
                         mode_name);

}  // namespace
