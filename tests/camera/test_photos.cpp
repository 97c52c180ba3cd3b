/* The detection on photographs nobody here made: the sample images of
 * Debian's opencv-doc (scripts/install-deps.sh photos; make photo-test).
 * The red apple is found where it is; the chessboard views, grey, hold no
 * target. Not one of make test's programs: the package is large. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <string>

#include "camera/detect.h"
#include "camera/geometry.h"

namespace {

std::string photos() {
  const char* dir = std::getenv("BINBOT_PHOTOS");
  return dir && *dir ? dir : "/usr/share/doc/opencv-doc/examples/data";
}

cv::Mat photo(const std::string& name) {
  const std::string path = photos() + "/" + name;
  cv::Mat m = cv::imread(path, cv::IMREAD_COLOR);
  EXPECT_FALSE(m.empty()) << path << " cannot be read (scripts/install-deps.sh photos)";
  return m;
}

// A point of the report image in the photograph's pixels.
cv::Point2d in_photo(const camera::Detection& d, double column, double row, const cv::Mat& m) {
  const double s = static_cast<double>(d.framing.scaled.width) / m.cols;
  return {(column - d.framing.offset.x) / s, (row - d.framing.offset.y) / s};
}

TEST(PhotosTest, TheRedAppleIsFoundWhereItIs) {
  const cv::Mat m = photo("apple.jpg");
  ASSERT_FALSE(m.empty());
  // The apple's outline in the 512x512 photograph, judged by eye: it spans
  // x 45..465 and y 50..495 (the stalk left out), its middle (255, 272).
  const cv::Rect apple(45, 50, 420, 445);
  camera::Detector detector;
  const camera::Detection d = detector.detect(m);
  ASSERT_TRUE(d.target);
  const cv::Point2d centre = in_photo(d, d.target->column, d.target->row, m);
  EXPECT_NEAR(centre.x, 255, apple.width / 8.0);
  EXPECT_NEAR(centre.y, 272, apple.height / 8.0);
  const cv::Point2d tl = in_photo(d, d.target->box.x, d.target->box.y, m);
  const cv::Point2d br =
      in_photo(d, d.target->box.x + d.target->box.width, d.target->box.y + d.target->box.height, m);
  const int slack = 12;
  EXPECT_GE(tl.x, apple.x - slack);
  EXPECT_GE(tl.y, apple.y - slack);
  EXPECT_LE(br.x, apple.x + apple.width + slack);
  EXPECT_LE(br.y, apple.y + apple.height + slack);
  // Most of the apple: all but its highlights and its dark underside.
  const double s = static_cast<double>(d.framing.scaled.width) / m.cols;
  const double ellipse = CV_PI / 4 * apple.width * apple.height;
  EXPECT_GT(d.target->area_px / (s * s), 0.75 * ellipse);
  const camera::Report r = camera::report_of(*d.target, camera::Geometry{}, d.framing);
  EXPECT_TRUE(camera::in_view(r));
  EXPECT_NEAR(r.x, 160, 10) << "ahead of the camera";
}

TEST(PhotosTest, TheGreyChessboardViewsHoldNoTarget) {
  std::vector<std::string> names = {"chessboard.png"};
  for (const char* side : {"left", "right"})
    for (int i = 1; i <= 14; ++i) {
      if (i == 10) continue;  // the set has no tenth view
      char name[32];
      std::snprintf(name, sizeof name, "%s%02d.jpg", side, i);
      names.push_back(name);
    }
  camera::Detector detector;
  for (const std::string& name : names) {
    const cv::Mat m = photo(name);
    if (m.empty()) continue;
    const camera::Detection d = detector.detect(m);
    EXPECT_FALSE(d.target) << name;
    EXPECT_EQ(d.regions, 0) << name;
  }
}

}  // namespace
