/* The report of a region: with the simulator's camera it is the simulator's
 * report exactly; a real camera of another field, height or target size,
 * seen through an ideal pinhole, reports what the simulator's camera reports
 * of the same target at the same place. */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core.hpp>

#include "camera/geometry.h"
#include "sim/world/world.h"

namespace {

using camera::Framing;
using camera::Geometry;
using camera::Region;
using camera::Report;

constexpr double kRadPerDeg = M_PI / 180;

Region at(double column, double row, double area_px) {
  Region r;
  r.column = column, r.row = row, r.area_px = area_px;
  return r;
}

TEST(GeometryTest, FramesLandOnTheReportImageScaledToFitAndCentred) {
  struct Case {
    cv::Size frame;
    cv::Size scaled;
    cv::Point offset;
  };
  const Case cases[] = {
      {{320, 240}, {320, 240}, {0, 0}},    {{640, 480}, {320, 240}, {0, 0}},
      {{1920, 1080}, {320, 180}, {0, 30}}, {{1280, 720}, {320, 180}, {0, 30}},
      {{480, 640}, {180, 240}, {70, 0}},   {{100, 75}, {320, 240}, {0, 0}},
      {{1000, 10}, {320, 3}, {0, 118}},
  };
  for (const Case& c : cases) {
    const Framing f = camera::framing_of(c.frame);
    EXPECT_EQ(f.scaled, c.scaled) << c.frame.width << "x" << c.frame.height;
    EXPECT_EQ(f.offset, c.offset) << c.frame.width << "x" << c.frame.height;
  }
}

TEST(GeometryTest, TheSimulatorsCameraGivesTheSimulatorsReport) {
  const Region measures[] = {
      at(160, 150, 11920),   at(0.4, 121.5, 400),         at(319.6, 238.7, 399.99),
      at(200.5, 130.5, 100), at(200.5, 130.5, 99),        at(-3, 250, 5000),
      at(330, -2, 800),      at(12.5, 199.5, 2500.5),     at(77.49, 122.51, 0),
      at(160.5, 120.5, 1e5), at(53.1234, 147.777, 733.3),
  };
  const Geometry g = camera::sim_geometry();
  for (const Region& m : measures) {
    const sim::CameraReport want = sim::to_report({m.column, m.row, m.area_px});
    const Report got = camera::report_of(m, g, Framing{});
    EXPECT_EQ(got.x, want.x) << m.column << "," << m.row << "," << m.area_px;
    EXPECT_EQ(got.y, want.y) << m.column << "," << m.row << "," << m.area_px;
    EXPECT_EQ(got.ratio, want.ratio) << m.column << "," << m.row << "," << m.area_px;
  }
  // And the centroids a frame gives: sums of pixel centres over counts.
  cv::RNG rng(27);
  int differ = 0;
  for (int i = 0; i < 20000; ++i) {
    const int n = rng.uniform(100, 20000);
    const Region m =
        at(rng.uniform(0, 320 * n) / double(n) + 0.5, rng.uniform(0, 240 * n) / double(n) + 0.5, n);
    const sim::CameraReport want = sim::to_report({m.column, m.row, m.area_px});
    const Report got = camera::report_of(m, g, Framing{});
    differ += got.x != want.x || got.y != want.y || got.ratio != want.ratio;
  }
  EXPECT_EQ(differ, 0);
}

// What an ideal pinhole camera of geometry g, level, sees of a ball of
// radius g.target_radius_cm whose centre is distance cm away on the floor's
// plane at `bearing` degrees clockwise: the centroid and the area of its
// image on the report image (framing f).
Region pinhole(const Geometry& g, const Framing& f, double distance, double bearing) {
  const double focal = f.scaled.width / 2.0 / std::tan(g.field_of_view_deg / 2 * kRadPerDeg);
  const double b = bearing * kRadPerDeg;
  const double depth = distance * std::cos(b);
  Region r;
  r.column = f.offset.x + f.scaled.width / 2.0 + focal * std::tan(b);
  r.row = f.offset.y + f.scaled.height / 2.0 + focal * g.height_cm / depth;
  const double angular = g.target_radius_cm / distance;
  r.area_px = M_PI * focal * focal * angular * angular / std::pow(std::cos(b), 3);
  return r;
}

TEST(GeometryTest, ARealCameraReportsWhatTheSimulatorsReportsOfTheSameTarget) {
  struct Camera {
    const char* name;
    Geometry g;
    cv::Size frame;
  };
  Geometry wide;
  wide.field_of_view_deg = 90;
  wide.height_cm = 20;
  wide.target_radius_cm = 5;
  Geometry narrow;
  narrow.field_of_view_deg = 50;
  narrow.height_cm = 8;
  narrow.target_radius_cm = 15;
  const Camera cameras[] = {
      {"the default: the simulator's field, height and target", {}, {640, 480}},
      {"a wide camera high up, a small target", wide, {640, 480}},
      {"a narrow 16:9 camera, a large target", narrow, {1280, 720}},
  };
  struct Place {
    double distance, bearing;
  };
  const Place places[] = {{45, 0}, {60, 12}, {100, -20}, {150, 24}, {240, -5}, {80, -29}};
  for (const Camera& cam : cameras) {
    const Framing f = camera::framing_of(cam.frame);
    for (const Place& p : places) {
      if (std::fabs(p.bearing) >= cam.g.field_of_view_deg / 2) continue;
      const double a = -p.bearing * kRadPerDeg;  // the simulator's bearings grow clockwise
      const sim::Target t{p.distance * std::cos(a), p.distance * std::sin(a), 10};
      const auto pr = sim::project(sim::Pose{}, t, false);
      ASSERT_TRUE(pr);
      const sim::CameraReport want = sim::to_report({pr->column, pr->row, pr->area_px()});
      const Report got = camera::report_of(pinhole(cam.g, f, p.distance, p.bearing), cam.g, f);
      SCOPED_TRACE(testing::Message()
                   << cam.name << ", " << p.distance << " cm at " << p.bearing << " degrees");
      EXPECT_NEAR(got.x, want.x, 1);
      EXPECT_NEAR(got.y, want.y, 1);
      EXPECT_NEAR(got.ratio, want.ratio, 1);
    }
  }
}

TEST(GeometryTest, TheSizeMeasureCrossesTheRoutinesThresholdsAtTheSimulatorsDistances) {
  // The routines sight a target above 3 and stop in front of it at row 150;
  // both at the same distances on any camera.
  Geometry wide;
  wide.field_of_view_deg = 78;
  wide.height_cm = 12;
  wide.target_radius_cm = 7;
  const Framing f = camera::framing_of({1920, 1080});
  const auto at = [&](double d) { return camera::report_of(pinhole(wide, f, d, 0), wide, f); };
  EXPECT_TRUE(camera::in_view(at(240)));
  EXPECT_FALSE(camera::in_view(at(250)));
  EXPECT_GT(at(44).y, 150);
  EXPECT_LT(at(46).y, 150);
  EXPECT_NEAR(at(45).ratio, 119, 1);
}

TEST(GeometryTest, TooSmallAMeasureIsNothingInView) {
  Geometry g;
  const Report r = camera::report_of(at(250, 200, 99.9), g, Framing{});
  EXPECT_EQ(r, Report{});
  EXPECT_EQ(r.x, 160);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.ratio, 0);
}

}  // namespace
