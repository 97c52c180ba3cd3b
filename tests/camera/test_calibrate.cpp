/* Ranges proposed from a box around the target: they pass the target and
 * little else, the detection with them finds it, and a hue interval wraps
 * past 179 only where the target's hues do. */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "camera/calibrate.h"
#include "camera/detect.h"
#include "tests/camera/frames.h"

namespace {

bool wraps(const camera::Ranges& r) { return r.lower[0] > r.upper[0]; }

int hues(const camera::Ranges& r) {
  const int lo = static_cast<int>(r.lower[0]), hi = static_cast<int>(r.upper[0]);
  return lo <= hi ? hi - lo + 1 : 180 - lo + hi + 1;
}

TEST(CalibrateTest, TheProposalSeparatesTheBoxedTargetFromTheRest) {
  struct Case {
    const char* name;
    cv::Scalar colour;  // BGR of the target
    cv::Scalar shade;   // its lower half, another shade of it
    bool wrap;          // whether its hues go past 179
  };
  const Case cases[] = {
      // hue 176 and 2: a red on either side of the circle's end
      {"a red that wraps", {40, 35, 210}, {30, 45, 200}, true},
      // hue 113 and 118
      {"a blue", {200, 70, 40}, {210, 60, 30}, false},
      // hue 28: near the room's brown skirting (hue 12) and floor
      {"a yellow", {30, 200, 220}, {40, 190, 200}, false},
  };
  for (const Case& c : cases) {
    cv::Mat frame = frames::room(320, 240);
    cv::circle(frame, {200, 160}, 30, c.colour, cv::FILLED);
    cv::ellipse(frame, {200, 160}, {30, 30}, 0, 0, 180, c.shade, cv::FILLED);
    const cv::Mat noisy = frames::noisy(frame, 5, 11);
    const cv::Rect box(168, 128, 65, 65);
    const camera::Ranges r = camera::propose_ranges(noisy, box);
    const camera::Shares s = camera::shares_of(noisy, box, r);
    // All of the disc (the shade's half ellipse reaches a little past it)
    // and nothing of the background in the box's corners.
    cv::Mat disc(frame.size(), CV_8UC1, cv::Scalar(0));
    cv::circle(disc, {200, 160}, 30, 255, cv::FILLED);
    EXPECT_NEAR(s.box, cv::countNonZero(disc) / double(box.area()), 0.02) << c.name;
    EXPECT_LT(s.rest, 0.002) << c.name;
    EXPECT_EQ(wraps(r), c.wrap) << c.name << ": " << r.lower << " " << r.upper;
    // The target's two hues and the noise around them, not the hues that
    // nothing in the frame has.
    EXPECT_LE(hues(r), 16) << c.name << ": " << r.lower << " " << r.upper;

    camera::DetectorOptions o;
    o.ranges = r;
    camera::Detector d(o);
    const camera::Detection found = d.detect(noisy);
    ASSERT_TRUE(found.target) << c.name;
    EXPECT_NEAR(found.target->column, 200.5, 0.5) << c.name;
    EXPECT_NEAR(found.target->row, 160.5, 0.5) << c.name;
    EXPECT_NEAR(found.target->area_px, CV_PI * 30.5 * 30.5, 60) << c.name;
  }
}

TEST(CalibrateTest, TheBackgroundInTheBoxIsLeftOutWhereverTheBoxIs) {
  struct Case {
    const char* name;
    cv::Size frame;
    cv::Point centre;
    int radius;
    cv::Rect box;
  };
  const Case cases[] = {
      // The box's corners hold the floor's lower, darker rows, which the
      // rest of the frame holds less of.
      {"a small box low on the floor", {640, 480}, {420, 330}, 60, {355, 265, 130, 130}},
      // A target close up: the box holds more of the wall and the floor
      // than the rest of the frame does.
      {"a box over most of the frame", {320, 240}, {160, 120}, 95, {20, 10, 280, 220}},
  };
  for (const Case& c : cases) {
    cv::Mat frame = frames::room(c.frame.width, c.frame.height);
    cv::circle(frame, c.centre, c.radius, cv::Scalar(20, 140, 230), cv::FILLED);  // orange
    const cv::Mat noisy = frames::noisy(frame, 5, 12);
    const camera::Ranges r = camera::propose_ranges(noisy, c.box);
    const camera::Shares s = camera::shares_of(noisy, c.box, r);
    const double disc = CV_PI * c.radius * c.radius / c.box.area();
    EXPECT_GT(s.box, 0.95 * disc) << c.name;
    EXPECT_LT(s.rest, 0.01) << c.name << ": " << r.lower << " " << r.upper;
  }
}

TEST(CalibrateTest, SharesCountTheBoxAndTheRestApart) {
  cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(90, 90, 90));
  frame(cv::Rect(10, 10, 20, 20)).setTo(frames::kRed);  // inside the box
  frame(cv::Rect(60, 60, 10, 10)).setTo(frames::kRed);  // outside
  const camera::Shares s = camera::shares_of(frame, cv::Rect(0, 0, 40, 40), camera::Ranges{});
  EXPECT_DOUBLE_EQ(s.box, 400.0 / 1600);
  EXPECT_DOUBLE_EQ(s.rest, 100.0 / (10000 - 1600));
}

}  // namespace
