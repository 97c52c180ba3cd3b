/* render_camera.cpp -- the rendered cameras: draw the frame, find the red. */
#include "sim/render_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "vision/color_binarize.h"

namespace sim {

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;
// The horizon: a target infinitely far away would sit on this row.
constexpr int kHorizonRow = kImageHeight / 2;

// Frames are drawn at half the report's scale, a quarter of the pixels: a
// 160x120 pixel covers 2x2 pixels of the 320x240 scale, and its centre is at
// 2i + 0.5 on that scale when pixel j of that scale has its centre at j.
constexpr int kShrink = 2;
constexpr int kFrameWidth = kImageWidth / kShrink, kFrameHeight = kImageHeight / kShrink;
double to_frame(double u) { return (u - 0.5) / kShrink; }
double from_frame(double f) { return f * kShrink + 0.5; }

// BGR colours of the room: nothing in it but the targets is red. The
// skirting board's brown has a hue of 12 on OpenCV's 0..179 scale, just
// beyond the red range, so that the hue bound is seen to matter.
const cv::Scalar kWall(180, 185, 190);
const cv::Scalar kSkirting(40, 60, 90);
const cv::Scalar kFloor(95, 100, 105);
const cv::Scalar kTargetRed(40, 35, 210);

// Red in HSV (hue 170..179 and 0..10, wrapping), saturated, not dark.
const cv::Scalar kRedLower(170, 100, 60), kRedUpper(10, 255, 255);

constexpr int kSubpixelBits = 4;  // disc centres and radii to 1/16 pixel
// A filled cv::circle covers the pixels out to about 0.45 pixel beyond its
// radius; drawn that much smaller, a disc has the true disc's area.
constexpr double kRimPx = 0.45;

// The room without targets, the same from every pose.
const cv::Mat& empty_room() {
  static const cv::Mat room = [] {
    cv::Mat m(kFrameHeight, kFrameWidth, CV_8UC3, kFloor);
    m.rowRange(0, kHorizonRow / kShrink) = kWall;
    m.rowRange((kHorizonRow - 6) / kShrink, kHorizonRow / kShrink) = kSkirting;
    return m;
  }();
  return room;
}

void draw(const World& w, bool rear, cv::Mat& frame) {
  empty_room().copyTo(frame);
  const double focal_px = (kImageWidth / 2.0) / std::tan(kFieldOfView / 2.0 * kRadPerDeg);
  const Pose& p = w.pose();
  const double axis = p.heading + (rear ? 180.0 : 0.0);
  // Far targets first, so that nearer ones cover them.
  std::vector<std::pair<double, const Target*>> seen;
  for (const Target& t : w.targets()) {
    if (!t.present) continue;
    const double d = std::hypot(t.x - p.x, t.y - p.y);
    if (d >= 1.0) seen.emplace_back(d, &t);
  }
  std::sort(seen.begin(), seen.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  const double scale = 1 << kSubpixelBits;
  for (const auto& [d, t] : seen) {
    // Columns grow clockwise from the axis, to the camera's right.
    const double bearing = -normalize_deg(std::atan2(t->y - p.y, t->x - p.x) / kRadPerDeg - axis);
    if (std::fabs(bearing) >= 90.0) continue;  // behind the camera
    const double column = kImageWidth / 2.0 + bearing * kImageWidth / kFieldOfView;
    const double row = kHorizonRow + 1350.0 / d;
    const double radius = focal_px * t->radius / d;
    if (column + radius < 0 || column - radius > kImageWidth) continue;  // off to the side
    cv::circle(frame,
               cv::Point(static_cast<int>(std::lround(to_frame(column) * scale)),
                         static_cast<int>(std::lround(to_frame(row) * scale))),
               static_cast<int>(std::lround(std::max(0.0, radius / kShrink - kRimPx) * scale)),
               kTargetRed, cv::FILLED, cv::LINE_8, kSubpixelBits);
  }
}

CameraReport find(const cv::Mat& frame, cv::Mat& mask) {
  color_binarize(frame, mask, cv::COLOR_BGR2HSV, kRedLower, kRedUpper);
  // The mask holds 0 and 255: its plain moments are 255 times its binary
  // ones, and quicker to take.
  const cv::Moments m = cv::moments(mask, false);
  CameraReport r;
  const double area = m.m00 / 255.0 * kShrink * kShrink;
  const int ratio = static_cast<int>(area / 100.0);
  if (ratio == 0) return r;
  r.x = std::clamp(static_cast<int>(std::lround(from_frame(m.m10 / m.m00))), 0, kImageWidth);
  r.y = std::clamp(static_cast<int>(std::lround(from_frame(m.m01 / m.m00))), 0, kImageHeight - 1);
  r.ratio = ratio;
  return r;
}

}  // namespace

cv::Mat render_frame(const World& w, bool rear) {
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3);
  draw(w, rear, frame);
  return frame;
}

CameraReport find_red_target(const cv::Mat& frame) {
  cv::Mat mask;
  return find(frame, mask);
}

CameraReport rendered_camera(const World& w, bool rear, CameraFrame& frame) {
  const std::int64_t index = w.now_us() * kCameraFps / 1'000'000;
  if (frame.index == index) return frame.report;
  frame.index = index;
  frame.pixels.resize(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3);
  frame.mask.resize(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  cv::Mat pixels(kFrameHeight, kFrameWidth, CV_8UC3, frame.pixels.data());
  cv::Mat mask(kFrameHeight, kFrameWidth, CV_8UC1, frame.mask.data());
  draw(w, rear, pixels);
  frame.report = find(pixels, mask);
  return frame.report;
}

}  // namespace sim
