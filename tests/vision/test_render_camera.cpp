/* The simulator's rendered cameras: drawn frames, in which the robot's own
 * detection finds the target, report what the geometric cameras compute,
 * frame by frame on the virtual clock, and the patrol finds its target
 * through them. */
#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <string>
#include <utility>

#include "common/robot.h"
#include "search/routine_search.h"
#include "sim/world/render_camera.h"
#include "tests/testkit/testkit.h"

namespace {

constexpr double kRadPerDeg = M_PI / 180;

// The robot at (200, 200) with heading h; a target at distance d and at
// bearing b degrees counter-clockwise of the heading.
struct PoseCase {
  const char* name;
  double heading;
  double distance;
  double bearing_ccw;
  bool rear;  // the camera asked
};

const PoseCase kPoses[] = {
    {"ahead, far", 0, 200, 0, false},
    {"ahead, where the approach stops", 0, 45, 0, false},
    {"ahead, turned", 37, 120, 0, false},
    {"off-axis to the right", 0, 150, -20, false},
    {"off-axis to the left, turned", 200, 120, 25, false},
    {"behind, for the rear camera", 0, 150, 180 - 10.5, true},
    {"ahead, for the rear camera", 0, 150, 0, true},
    {"out of range", 90, 260, 5, false},
    {"out of the field", 0, 90, 90, false},
};

class RenderedCameraTest : public testkit::SimTest {
 protected:
  sim::Config config_for(const PoseCase& pc, sim::CameraMode mode) const {
    sim::Config c;
    c.start = sim::Pose{200, 200, pc.heading};
    const double a = (pc.heading + pc.bearing_ccw) * kRadPerDeg;
    c.targets = {{200 + pc.distance * std::cos(a), 200 + pc.distance * std::sin(a), 10}};
    c.camera_mode = mode;
    return c;
  }
};

TEST_F(RenderedCameraTest, AgreesWithTheGeometricCamera) {
  for (const PoseCase& pc : kPoses) {
    const sim::CameraReport geo =
        rebuild(config_for(pc, sim::CameraMode::kGeometric)).camera(pc.rear);
    const sim::CameraReport ren =
        rebuild(config_for(pc, sim::CameraMode::kRendered)).camera(pc.rear);
    EXPECT_NEAR(ren.x, geo.x, 1) << pc.name;
    EXPECT_NEAR(ren.y, geo.y, 1) << pc.name;
    EXPECT_NEAR(ren.ratio, geo.ratio, std::max(1.0, 0.03 * geo.ratio)) << pc.name;
    if (geo.ratio == 0) {
      EXPECT_EQ(ren.ratio, 0) << pc.name;
      EXPECT_EQ(ren.x, 160) << pc.name;
      EXPECT_EQ(ren.y, 0) << pc.name;
    }
  }
}

TEST_F(RenderedCameraTest, OfTwoTargetsApartInViewTheLargerIsTheTarget) {
  // The detection takes the largest region, as the geometric camera takes
  // the larger disc: not a centroid between the two.
  struct Pair {
    const char* name;
    double heading;
    double d1, b1, d2, b2;  // distance and bearing (ccw) of each
    bool rear;
  };
  const Pair pairs[] = {
      {"near on the left, far on the right", 0, 90, 15, 200, -15, false},
      {"far on the left, near on the right", 30, 210, 18, 110, -12, false},
      {"both near, one a little nearer", 0, 100, 20, 115, -20, false},
      {"behind, for the rear camera", 0, 120, 180 - 20, 180, 180 + 15, true},
      {"one cut by the frame's edge, the larger", 0, 60, 33, 200, -5, false},
  };
  for (const Pair& p : pairs) {
    sim::Config c;
    c.start = sim::Pose{300, 300, p.heading};
    for (const auto& [d, b] : {std::pair{p.d1, p.b1}, std::pair{p.d2, p.b2}}) {
      const double a = (p.heading + b) * kRadPerDeg;
      c.targets.push_back({300 + d * std::cos(a), 300 + d * std::sin(a), 10});
    }
    c.camera_mode = sim::CameraMode::kGeometric;
    const sim::CameraReport geo = rebuild(c).camera(p.rear);
    c.camera_mode = sim::CameraMode::kRendered;
    const sim::CameraReport ren = rebuild(c).camera(p.rear);
    ASSERT_GT(geo.ratio, 3) << p.name;
    if (std::string(p.name).find("cut") != std::string::npos) {
      // Cut, its centroid lies inside the edge, its area short of the disc's.
      EXPECT_LT(ren.x, 15) << p.name;
      EXPECT_GT(ren.ratio, 6) << p.name;
      continue;
    }
    EXPECT_NEAR(ren.x, geo.x, 1) << p.name;
    EXPECT_NEAR(ren.y, geo.y, 1) << p.name;
    EXPECT_NEAR(ren.ratio, geo.ratio, std::max(1.0, 0.03 * geo.ratio)) << p.name;
  }
}

TEST_F(RenderedCameraTest, ADrawnDiscsPixelsCountItsAreaWhereverItFallsOnTheGrid) {
  // The two modes agree on the size measure by construction: a pixel is red
  // when its centre lies inside the disc, so over the places a disc can take
  // on the grid its pixel count is its area, and strays from it only by the
  // rim's pixels. Near the edge of range (245 cm: 400 pixels, size 4 or 3)
  // a bias or a wide spread turns sightings into targets lost.
  for (double distance : {245.0, 150.0, 90.0, 45.0}) {
    double area = 0, sum = 0, sum2 = 0;
    int n = 0;
    for (int i = 0; i < 24; ++i) {
      for (int j = 0; j < 16; ++j) {
        // Across a pixel in both directions, the disc's size kept: the row
        // by the distance (a target as much larger), the column by the
        // bearing.
        const double d = 1350 / (1350 / distance - i / 24.0);
        const double a = (3.0 + j * (60.0 / 320) / 16) * kRadPerDeg;
        sim::Config c;
        c.start = sim::Pose{200, 200, 0};
        c.targets = {{200 + d * std::cos(a), 200 + d * std::sin(a), 10 * d / distance}};
        c.camera_mode = sim::CameraMode::kRendered;
        sim::World& w = rebuild(c);
        area = sim::project(w.pose(), w.targets()[0], false)->area_px();
        sim::CameraFrame f;
        sim::rendered_camera(w, false, f);
        const double e = f.measure.area_px - area;
        sum += e;
        sum2 += e * e;
        ++n;
      }
    }
    const double rim = std::sqrt(2 * std::sqrt(M_PI * area));  // the square root of the perimeter
    const double mean = sum / n, rms = std::sqrt(sum2 / n);
    EXPECT_LT(std::fabs(mean), 0.15 * rim) << distance << " cm: " << area << " pixels";
    EXPECT_LT(rms, 0.45 * rim) << distance << " cm: " << area << " pixels";
  }
}

TEST_F(RenderedCameraTest, SearchingWhereRedCanBeFindsWhatTheWholeFrameHolds) {
  // The camera draws and searches only the part of the frame its discs can
  // reach, and nothing when none can: the report is the whole frame's.
  std::vector<PoseCase> poses(std::begin(kPoses), std::end(kPoses));
  poses.push_back({"cut by the frame's left edge", 0, 120, 33, false});
  poses.push_back({"cut by the frame's right edge", 0, 150, -32, false});
  poses.push_back({"behind, cut by the rear frame's edge", 0, 100, 180 - 33, true});
  for (const PoseCase& pc : poses) {
    sim::World& w = rebuild(config_for(pc, sim::CameraMode::kRendered));
    w.targets().push_back({w.pose().x + 60, w.pose().y + 10, 8});  // a second one, near
    const sim::CameraReport whole = sim::find_red_target(sim::render_frame(w, pc.rear));
    const sim::CameraReport part = w.camera(pc.rear);
    EXPECT_EQ(part.x, whole.x) << pc.name;
    EXPECT_EQ(part.y, whole.y) << pc.name;
    EXPECT_EQ(part.ratio, whole.ratio) << pc.name;
  }
}

TEST_F(RenderedCameraTest, FramesAreSearchedOnlyWhenRedCanBeInViewAndSomethingMoved) {
  const PoseCase ahead{"ahead", 0, 150, 0, false};
  sim::World& w = rebuild(config_for(ahead, sim::CameraMode::kRendered));
  const std::int64_t frame_us = 1'000'000 / sim::kCameraFps + 1;
  for (int i = 0; i < 10; ++i, w.wait(frame_us)) {
    EXPECT_GT(w.camera(false).ratio, 3);
    EXPECT_EQ(w.camera(true).ratio, 0);
  }
  EXPECT_EQ(w.camera_stats().searched, 1u) << "the robot stood still";
  EXPECT_EQ(w.camera_stats().reused, 9u);
  EXPECT_EQ(w.camera_stats().empty, 10u) << "nothing red behind";
  request_set_runmode(1, 20, 50);
  for (int i = 0; i < 10; ++i, w.wait(frame_us)) EXPECT_GT(w.camera(false).ratio, 3);
  EXPECT_GE(w.camera_stats().searched, 9u) << "a robot on the move sees new frames";
}

TEST_F(RenderedCameraTest, TheRoomAloneHoldsNoRed) {
  sim::Config c;
  c.start = sim::Pose{300, 200, 0};
  c.targets = {{100, 100, 10, false}};  // taken away
  sim::World& w = rebuild(c);
  for (bool rear : {false, true}) {
    const sim::CameraReport r = sim::find_red_target(sim::render_frame(w, rear));
    EXPECT_EQ(r.ratio, 0);
    EXPECT_EQ(r.x, 160);
    EXPECT_EQ(r.y, 0);
  }
}

TEST_F(RenderedCameraTest, PollsBetweenFramesGetTheLatestFrame) {
  const PoseCase ahead{"ahead", 0, 150, 0, false};
  sim::World& w = rebuild(config_for(ahead, sim::CameraMode::kRendered));
  const sim::CameraReport first = w.camera(false);
  ASSERT_GT(first.ratio, 3);

  // The target is taken away just after frame 0 was taken: the camera goes
  // on reporting it until frame 1, at 1/30 s (the first whole microsecond
  // after it).
  const std::int64_t frame1_us = (1'000'000 + sim::kCameraFps - 1) / sim::kCameraFps;
  w.targets().front().present = false;
  EXPECT_EQ(w.camera(false).ratio, first.ratio);
  w.wait(frame1_us - 1);
  EXPECT_EQ(w.camera(false).ratio, first.ratio);
  w.wait(1);
  EXPECT_EQ(w.camera(false).ratio, 0);

  // Each camera keeps frames of its own: the rear camera's first poll in a
  // frame period does not get the front camera's report.
  w.targets().front().present = true;
  w.wait(frame1_us);
  EXPECT_GT(w.camera(false).ratio, 3);
  EXPECT_EQ(w.camera(true).ratio, 0);
}

TEST_F(RenderedCameraTest, ThePatrolFindsItsTargetThroughTheRenderedCameras) {
  // Seeds whose patrols are short, with the target first seen by either
  // camera, and in 14 first seen cut by the frame's edge (its centroid lies
  // inside the edge, so the turn falls a little short).
  for (std::uint64_t seed : {5, 7, 8, 13, 14}) {
    sim::Config c;
    c.seed = seed;
    c.camera_mode = sim::CameraMode::kRendered;
    sim::World& w = rebuild(c);
    testkit::reset_robot_state();
    ASSERT_EQ(routine_search(), 0);
    EXPECT_EQ(circle_flag, 1) << "seed " << seed;
    // Turned toward the target: it is in front, near the axis.
    w.wait(1'000'000);
    int x = 0, y = 0, ratio = 0;
    circle_get_cg(&x, &y, &ratio);
    EXPECT_GT(ratio, 0) << "seed " << seed;
    EXPECT_NEAR(x, 160, 30) << "seed " << seed;
  }
}

}  // namespace
