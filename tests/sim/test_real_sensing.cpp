/* What a real robot has that an exact world lacks: a camera whose measure
 * flickers from frame to frame, a drive that ends a little off, a camera that
 * can be blinded for a stretch; and items that, once taken, are no longer
 * looked at. */
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "common/robot.h"
#include "sim/world/render_camera.h"
#include "tests/testkit/testkit.h"

namespace {

constexpr std::int64_t kFrameUs = 1'000'000 / sim::kCameraFps + 1;

class RealSensing : public testkit::SimTest {
 protected:
  // The robot at (300, 200) facing +x, one target d cm ahead.
  sim::World& ahead(double d, sim::CameraMode mode, bool noise, std::uint64_t seed = 1,
                    double left = 0) {
    sim::Config c;
    c.seed = seed;
    c.start = sim::Pose{300, 200, 0};
    c.targets = {{300 + d, 200 + left, 10}};
    c.camera_mode = mode;
    c.camera_noise.on = noise;
    return rebuild(c);
  }
  // One front reading per frame over n frames.
  std::vector<sim::CameraReport> frames(sim::World& w, int n) {
    std::vector<sim::CameraReport> out;
    for (int i = 0; i < n; ++i) {
      out.push_back(w.camera(false));
      w.wait(kFrameUs);
    }
    return out;
  }
};

const sim::CameraMode kModes[] = {sim::CameraMode::kGeometric, sim::CameraMode::kRendered};
const char* name(sim::CameraMode m) {
  return m == sim::CameraMode::kRendered ? "rendered" : "geometric";
}

TEST_F(RealSensing, NoiseFlickersAtTheEdgeOfRangeButNeverLooksLikeTheRubbishTaken) {
  for (sim::CameraMode mode : kModes) {
    SCOPED_TRACE(name(mode));
    // Where the approach stops (size above 120): the waiting routine takes a
    // drop of more than 2 for the rubbish gone. Frame to frame the measure
    // moves, but never by that much.
    sim::World& at_target = ahead(42, mode, true);
    const auto near = frames(at_target, 600);
    std::set<int> columns;
    int lo = near.front().ratio, hi = lo;
    for (const auto& r : near) {
      columns.insert(r.x);
      lo = std::min(lo, r.ratio);
      hi = std::max(hi, r.ratio);
      EXPECT_GT(r.y, 150) << "the row stays past the arrival";
    }
    EXPECT_GT(lo, 120);
    EXPECT_LE(hi - lo, 1) << "flicker near the rubbish taken";
    EXPECT_GE(columns.size(), 2u) << "a real camera's measure is not frozen";

    // At the edge of range, where the exact measure is 400 pixels by a
    // hair (size 4, or 3 a little farther), the measure flickers across the
    // routines' threshold. (A little off the axis: a disc drawn on it has
    // pixel counts in steps of four.)
    constexpr double kLeft = 1.3;
    double edge = 0, best = 1e9;
    for (double d = 240; d < 250; d += 0.02) {
      sim::World& w = ahead(d, mode, false, 1, kLeft);
      double area = sim::project(w.pose(), w.targets()[0], false)->area_px();
      if (mode == sim::CameraMode::kRendered) {
        sim::CameraFrame f;
        sim::rendered_camera(w, false, f);
        area = f.measure.area_px;
      }
      if (std::fabs(area - 400.5) < best) best = std::fabs(area - 400.5), edge = d;
    }
    ASSERT_LE(best, 1.5) << "399 to 402 pixels";
    std::map<int, int> seen;
    for (const auto& r : frames(ahead(edge, mode, true, 1, kLeft), 300)) ++seen[r.ratio];
    EXPECT_GT(seen[4], 0) << "at " << edge << " cm";
    EXPECT_GT(seen[3], 0) << "at " << edge << " cm";
    EXPECT_EQ(seen[3] + seen[4], 300);
  }
}

TEST_F(RealSensing, PollsInOneFrameAgreeAndTheSameSeedGivesTheSameFrames) {
  for (sim::CameraMode mode : kModes) {
    SCOPED_TRACE(name(mode));
    std::vector<int> runs[3];
    for (int k = 0; k < 3; ++k) {
      sim::World& w = ahead(100, mode, true, k == 2 ? 2 : 1);
      for (int f = 0; f < 60; ++f) {
        const sim::CameraReport first = w.camera(false);
        w.wait(kFrameUs / 3);
        const sim::CameraReport again = w.camera(false);
        EXPECT_EQ(again.ratio, first.ratio);
        EXPECT_EQ(again.x, first.x);
        EXPECT_EQ(again.y, first.y);
        runs[k].push_back(first.ratio * 1000000 + first.x * 1000 + first.y);
        w.wait(kFrameUs - kFrameUs / 3);
      }
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_NE(runs[0], runs[2]) << "another seed, other noise";
  }
}

TEST_F(RealSensing, WithoutNoiseBothModesReadTheSameEveryFrame) {
  for (sim::CameraMode mode : kModes) {
    SCOPED_TRACE(name(mode));
    sim::World& w = ahead(120, mode, false);
    const auto all = frames(w, 30);
    for (const auto& r : all) {
      EXPECT_EQ(r.ratio, all.front().ratio);
      EXPECT_EQ(r.x, 160);
      EXPECT_EQ(r.y, all.front().y);
    }
  }
}

TEST_F(RealSensing, ABlindedCameraSeesNothingForItsStretchOnly) {
  for (sim::CameraMode mode : kModes) {
    SCOPED_TRACE(name(mode));
    sim::World& w = ahead(100, mode, true);
    w.blind_camera(false, 2 * kFrameUs, 4 * kFrameUs);
    w.blind_camera(true, 0, -1);  // the rear one for good: it changes nothing in front
    std::vector<int> sizes;
    for (const auto& r : frames(w, 6)) sizes.push_back(r.ratio);
    EXPECT_GT(sizes[0], 3);
    EXPECT_GT(sizes[1], 3);
    EXPECT_EQ(sizes[2], 0);
    EXPECT_EQ(sizes[3], 0);
    EXPECT_GT(sizes[4], 3);
    EXPECT_GT(sizes[5], 3);
    const sim::CameraReport blind = w.camera(true);
    EXPECT_EQ(blind.ratio, 0);
    EXPECT_EQ(blind.x, 160);
  }
}

// A straight run and a turn as the drive controller counts them (exactly)
// and as the floor sees them (a little off, the same for the same seed).
struct Moved {
  double run_cm, turn_deg;
  int readback;
};

Moved drive(testkit::SimTest&, sim::World& w) {
  const sim::Pose p0 = w.pose();
  request_set_runmode(1, 20, 100);
  w.wait(6'000'000);
  int mode = -1, speed = 0, dist = 0;
  request_get_runmode(&mode, &speed, &dist);
  EXPECT_EQ(mode, 0);
  const sim::Pose p1 = w.pose();
  request_set_runmode(2, 30, 90);
  w.wait(4'000'000);
  return {std::hypot(p1.x - p0.x, p1.y - p0.y), sim::normalize_deg(w.pose().heading - p1.heading),
          dist};
}

TEST_F(RealSensing, ARealDriveEndsALittleOffWhileItsOwnCountIsExact) {
  std::vector<Moved> runs;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    sim::Config c = testkit::open_room();
    c.seed = seed;
    c.drive_error.on = true;
    runs.push_back(drive(*this, rebuild(c)));
  }
  bool off = false;
  for (const Moved& m : runs) {
    EXPECT_EQ(m.readback, 100);
    EXPECT_NEAR(m.run_cm, 100, 3.0 + 1e-9);    // 1% cut at three
    EXPECT_NEAR(m.turn_deg, 90, 4.05 + 1e-9);  // 1.5% cut at three
    off = off || std::fabs(m.run_cm - 100) > 0.1 || std::fabs(m.turn_deg - 90) > 0.1;
  }
  EXPECT_TRUE(off) << "forty runs without an error";

  sim::Config same = testkit::open_room();
  same.seed = 7;
  same.drive_error.on = true;
  const Moved again = drive(*this, rebuild(same));
  EXPECT_EQ(again.run_cm, runs[6].run_cm);
  EXPECT_EQ(again.turn_deg, runs[6].turn_deg);

  sim::Config exact = testkit::open_room();
  const Moved e = drive(*this, rebuild(exact));
  EXPECT_NEAR(e.run_cm, 100, 1e-9);
  EXPECT_NEAR(e.turn_deg, 90, 1e-9);
}

TEST_F(RealSensing, AMotionCutShortCoastsWhileItBrakes) {
  struct Case {
    int mode, speed;
    double coast;  // speed * brake_s / 2
  };
  ASSERT_EQ(sim::DriveError{}.brake_s, 0.2);
  for (const Case& k : {Case{1, 40, 4.0}, Case{2, 20, 2.0}, Case{2, 90, 9.0}}) {
    SCOPED_TRACE("mode " + std::to_string(k.mode) + " at " + std::to_string(k.speed));
    for (bool real : {false, true}) {
      sim::Config c = testkit::open_room();
      c.drive_error.on = real;
      c.drive_error.straight = 0;  // the coast alone
      c.drive_error.turn = 0;
      sim::World& w = rebuild(c);
      request_set_runmode(k.mode, k.speed, k.mode == 1 ? 100 : 170);
      w.wait(1'000'000);
      const sim::Pose before = w.pose();
      request_set_runmode(0, 0, 0);
      const double moved = k.mode == 1 ? std::hypot(w.pose().x - before.x, w.pose().y - before.y)
                                       : sim::normalize_deg(w.pose().heading - before.heading);
      EXPECT_NEAR(moved, real ? k.coast : 0.0, 1e-9);
    }
  }
}

TEST_F(RealSensing, TakenItemsLeaveTheRoomAndTheCamerasLoops) {
  for (sim::CameraMode mode : kModes) {
    SCOPED_TRACE(name(mode));
    sim::World& w = ahead(100, mode, false);
    w.targets().push_back({300, 300, 10});  // one more, out of the field
    ASSERT_EQ(w.in_room().size(), 2u);
    const sim::CameraReport before = w.camera(false);
    ASSERT_GT(before.ratio, 3);
    w.take_target(0);
    w.wait(kFrameUs);
    EXPECT_EQ(w.camera(false).ratio, 0);
    EXPECT_EQ(w.in_room(), std::vector<std::size_t>{1});
    EXPECT_EQ(w.targets().size(), 2u) << "the run keeps its items";
    EXPECT_FALSE(w.targets()[0].present);
  }
}

}  // namespace
