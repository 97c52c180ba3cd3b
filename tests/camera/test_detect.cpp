/* The red target in synthetic frames: where the largest red region is, how
 * large, on the report image, whatever the frame's size; what the opening
 * removes; noise, exposure, regions cut by the edge, two regions. */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "camera/detect.h"
#include "tests/camera/frames.h"

namespace {

using camera::Detection;
using camera::Detector;

Detection detect(const cv::Mat& frame, camera::DetectorOptions o = {}) {
  Detector d(o);
  return d.detect(frame);
}

// A red rectangle on the report image and where it lands in a frame of
// another size: scale s, then the frame's own offset on the report image.
struct Placed {
  const char* name;
  cv::Size frame;
  double scale;     // frame pixels per report pixel
  cv::Point shift;  // the frame's top-left corner on the report image
};

const Placed kSizes[] = {
    {"320x240, the report image itself", {320, 240}, 1, {0, 0}},
    {"640x480, halved", {640, 480}, 2, {0, 0}},
    {"1280x960, quartered", {1280, 960}, 4, {0, 0}},
    {"1280x720 (16:9), letterboxed", {1280, 720}, 4, {0, 30}},
    {"480x480 (square), pillarboxed", {480, 480}, 2, {40, 0}},
    {"160x120, enlarged", {160, 120}, 0.5, {0, 0}},
};

TEST(DetectTest, ARectangleIsFoundAtItsExactCentreAndSizeOnEveryFrameSize) {
  // 40 x 20 report pixels with its top-left corner at (100, 150) on the
  // report image in every case (on the 16:9 frame, 30 rows further down).
  for (const Placed& p : kSizes) {
    cv::Mat frame = frames::room(p.frame.width, p.frame.height);
    const cv::Point tl((100 - p.shift.x) * p.scale, (150 - p.shift.y) * p.scale);
    const cv::Size size(40 * p.scale, 20 * p.scale);
    frame(cv::Rect(tl, size)).setTo(frames::kRed);
    const Detection d = detect(frame);
    ASSERT_TRUE(d.target) << p.name;
    EXPECT_EQ(d.regions, 1) << p.name;
    EXPECT_EQ(d.framing.offset, p.shift) << p.name;
    EXPECT_NEAR(d.target->column, 120.0, 1e-9) << p.name;
    EXPECT_NEAR(d.target->row, 160.0, 1e-9) << p.name;
    EXPECT_EQ(d.target->area_px, 800) << p.name;
    EXPECT_EQ(d.target->box, cv::Rect(100, 150, 40, 20)) << p.name;
  }
}

TEST(DetectTest, ADiscHasItsAreaAndCentreToWithinItsRim) {
  for (const double radius : {11.5, 30.0, 62.0}) {
    cv::Mat frame = frames::room(320, 240);
    // Centre (200.25, 131.75) on the report image: pixel centres at i + 0.5.
    cv::circle(frame, cv::Point(199.75 * 16, 131.25 * 16), radius * 16, frames::kRed, cv::FILLED,
               cv::LINE_8, 4);
    const Detection d = detect(frame);
    ASSERT_TRUE(d.target) << radius;
    EXPECT_NEAR(d.target->column, 200.25, 0.1) << radius;
    EXPECT_NEAR(d.target->row, 131.75, 0.1) << radius;
    const double area = CV_PI * radius * radius;
    // OpenCV's filled circle reaches some half a pixel past the radius.
    EXPECT_NEAR(d.target->area_px, CV_PI * (radius + 0.45) * (radius + 0.45), 0.03 * area)
        << radius;
  }
}

TEST(DetectTest, TheLargestOfTwoRegionsWinsWhereverItIs) {
  struct Case {
    const char* name;
    cv::Rect small, large;
  };
  const Case cases[] = {
      {"larger on the right", {20, 100, 20, 20}, {200, 90, 30, 40}},
      {"larger on the left, above", {250, 150, 25, 25}, {30, 20, 30, 30}},
      {"nearly equal, larger later in reading order", {10, 10, 30, 30}, {200, 200, 31, 30}},
  };
  for (const Case& c : cases) {
    cv::Mat frame = frames::room(320, 240);
    frame(c.small).setTo(frames::kRed);
    frame(c.large).setTo(frames::kRed);
    const Detection d = detect(frame);
    ASSERT_TRUE(d.target) << c.name;
    EXPECT_EQ(d.regions, 2) << c.name;
    EXPECT_EQ(d.target->box, c.large) << c.name;
    EXPECT_EQ(d.target->area_px, c.large.area()) << c.name;
    EXPECT_DOUBLE_EQ(d.target->column, c.large.x + c.large.width / 2.0) << c.name;
  }
}

TEST(DetectTest, ARegionCutByTheFramesEdgeKeepsItsPixelsAlongTheEdge) {
  // The visible parts of rectangles that run off each edge; the opening
  // must not eat the row or column at the edge.
  const cv::Rect visible[] = {
      {0, 100, 15, 30}, {300, 50, 20, 25}, {140, 0, 30, 12}, {60, 225, 40, 15}, {0, 0, 10, 10}};
  for (const cv::Rect& r : visible) {
    cv::Mat frame = frames::room(320, 240);
    frame(r).setTo(frames::kRed);
    const Detection d = detect(frame);
    ASSERT_TRUE(d.target);
    EXPECT_EQ(d.target->box, r);
    EXPECT_EQ(d.target->area_px, r.area());
    EXPECT_DOUBLE_EQ(d.target->row, r.y + r.height / 2.0);
  }
}

TEST(DetectTest, TheOpeningRemovesSpecksAndThinLinesButNotATarget) {
  cv::Mat frame = frames::room(320, 240);
  cv::RNG rng(7);
  for (int i = 0; i < 300; ++i)  // lone red pixels: a noisy sensor, a speck of lint
    frame.at<cv::Vec3b>(rng.uniform(0, 240), rng.uniform(0, 320)) = cv::Vec3b(40, 35, 210);
  cv::line(frame, {10, 200}, {300, 230}, frames::kRed, 1);  // a red thread on the floor
  frame(cv::Rect(50, 20, 2, 200)).setTo(frames::kRed);      // a red pencil, two pixels wide
  EXPECT_FALSE(detect(frame).target) << "only specks and lines";

  camera::DetectorOptions raw;
  raw.open_radius = 0;
  EXPECT_TRUE(detect(frame, raw).target) << "without the opening they are regions";

  frame(cv::Rect(150, 120, 20, 20)).setTo(frames::kRed);
  const Detection d = detect(frame);
  ASSERT_TRUE(d.target);
  EXPECT_EQ(d.regions, 1);
  EXPECT_EQ(d.target->box, cv::Rect(150, 120, 20, 20));
  EXPECT_EQ(d.target->area_px, 400);
}

TEST(DetectTest, NoisyFramesGiveTheSameTarget) {
  cv::Mat clean = frames::room(640, 480);
  cv::circle(clean, {400, 300}, 40, frames::kRed, cv::FILLED);
  const Detection ref = detect(clean);
  ASSERT_TRUE(ref.target);
  for (std::uint64_t seed = 1; seed <= 5; ++seed) {
    const Detection d = detect(frames::noisy(clean, 12, seed));
    ASSERT_TRUE(d.target) << seed;
    EXPECT_NEAR(d.target->column, ref.target->column, 0.3) << seed;
    EXPECT_NEAR(d.target->row, ref.target->row, 0.3) << seed;
    EXPECT_NEAR(d.target->area_px, ref.target->area_px, 0.05 * ref.target->area_px) << seed;
  }
}

TEST(DetectTest, ExposureChangesWhatIsRedOnlyAtItsExtremes) {
  cv::Mat scene = frames::room(320, 240);
  cv::circle(scene, {100, 170}, 25, frames::kRed, cv::FILLED);
  struct Case {
    const char* name;
    double gain;
    bool found;
    int regions;
  };
  // The red's value is 210: at a quarter it is 52, under the floor of 100;
  // three times over, it is (120, 105, 255), still saturated enough, while
  // the wall and floor burn out to white and grey without turning red. The
  // brown skirting board, three times over, turns orange (hue 13, value
  // 255): pieces of it pass as red, smaller than the target.
  const Case cases[] = {
      {"a dark frame, a quarter of the light", 0.25, false, 0},
      {"a dim frame, half the light", 0.5, true, 1},
      {"over-exposed three times", 3.0, true, -1},
      {"burnt out, ten times", 10.0, false, 0},
  };
  for (const Case& c : cases) {
    const Detection d = detect(frames::noisy(frames::exposed(scene, c.gain), 4, 3));
    EXPECT_EQ(d.target.has_value(), c.found) << c.name;
    if (c.found && d.target) {
      EXPECT_NEAR(d.target->column, 100.5, 0.5) << c.name;
      EXPECT_NEAR(d.target->row, 170.5, 0.5) << c.name;
    }
    if (c.regions >= 0) {
      EXPECT_EQ(d.regions, c.regions) << c.name;
    }
  }
}

TEST(DetectTest, TheRangesDecideWhatIsRed) {
  cv::Mat frame = frames::room(320, 240);
  frame(cv::Rect(50, 50, 20, 20)).setTo(frames::kRed);
  frame(cv::Rect(200, 150, 40, 40)).setTo(cv::Scalar(30, 200, 220));  // yellow: hue 28
  camera::DetectorOptions yellow;
  yellow.ranges = {{22, 100, 60}, {35, 255, 255}};
  const Detection d = detect(frame, yellow);
  ASSERT_TRUE(d.target);
  EXPECT_EQ(d.target->box, cv::Rect(200, 150, 40, 40));
  EXPECT_EQ(d.regions, 1);
}

TEST(DetectTest, NothingRedIsNoTarget) {
  const Detection d = detect(frames::noisy(frames::room(640, 360), 8, 1));
  EXPECT_FALSE(d.target);
  EXPECT_EQ(d.regions, 0);
}

TEST(DetectTest, APartOfTheReportImageIsMeasuredWhereItLies) {
  cv::Mat full = frames::room(320, 240);
  full(cv::Rect(180, 130, 24, 16)).setTo(frames::kRed);
  const cv::Rect part(150, 100, 80, 60);
  Detector d;
  const Detection whole = d.detect(full);
  const Detection cut = d.detect_scaled(full(part).clone(), part.tl());
  ASSERT_TRUE(whole.target && cut.target);
  EXPECT_EQ(cut.target->box, whole.target->box);
  EXPECT_DOUBLE_EQ(cut.target->column, whole.target->column);
  EXPECT_DOUBLE_EQ(cut.target->row, whole.target->row);
  EXPECT_EQ(cut.target->area_px, whole.target->area_px);
}

TEST(DetectTest, OneDetectorFollowsFramesOfChangingSize) {
  Detector d;
  for (const Placed& p : kSizes) {
    cv::Mat frame = frames::room(p.frame.width, p.frame.height);
    const Detection none = d.detect(frame);
    EXPECT_FALSE(none.target) << p.name;
    frame(cv::Rect(p.frame.width / 4, p.frame.height / 4, p.frame.width / 8, p.frame.height / 8))
        .setTo(frames::kRed);
    const Detection found = d.detect(frame);
    ASSERT_TRUE(found.target) << p.name;
    cv::Mat mask;
    d.opened_mask(mask);
    EXPECT_EQ(mask.size(), found.framing.scaled) << p.name;
    EXPECT_EQ(cv::countNonZero(mask), found.target->area_px) << p.name;
    EXPECT_EQ(d.picture().size(), found.framing.scaled) << p.name;
  }
}

}  // namespace
