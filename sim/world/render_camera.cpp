/* render_camera.cpp -- the rendered cameras: draw the frame, find the red. */
#include "sim/world/render_camera.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "vision/color_binarize.h"

namespace sim {

namespace {

// The horizon: a target infinitely far away would sit on this row.
constexpr int kHorizonRow = kImageHeight / 2;

// Frames are drawn at the report's scale, 320x240 (only the part red can
// reach is drawn, so the full scale costs little; at half the scale a
// disc's pixel count at the edge of range strays by 10 pixels with where it
// falls on the grid, against 3 here). Pixel i of a frame covers [i, i+1) on
// the report's scale: its centre is at i + 0.5.
constexpr int kFrameWidth = kImageWidth, kFrameHeight = kImageHeight;
double to_frame(double u) { return u - 0.5; }
double from_frame(double f) { return f + 0.5; }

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
// radius (at half this scale); drawn that much smaller, a disc has about the
// true disc's area (at the edge of range some 5 pixels under, 1%).
constexpr double kRimPx = 0.45;

// The room without targets, the same from every pose.
const cv::Mat& empty_room() {
  static const cv::Mat room = [] {
    cv::Mat m(kFrameHeight, kFrameWidth, CV_8UC3, kFloor);
    m.rowRange(0, kHorizonRow) = kWall;
    m.rowRange(kHorizonRow - 6, kHorizonRow) = kSkirting;
    return m;
  }();
  return room;
}

// The discs camera rear (or front) would draw now, far ones first so that
// nearer ones cover them: centre column, centre row and radius of each, in
// frame pixels to 1/16 (what cv::circle is given).
void discs_in_view(const World& w, bool rear, double shake_x, double shake_y,
                   std::vector<int>& out) {
  out.clear();
  std::pair<double, Projection> seen[8];
  std::vector<std::pair<double, Projection>> many;
  std::size_t n = 0;
  for (std::size_t i : w.in_room()) {
    const Target& t = w.targets()[i];
    if (!t.present) continue;
    const auto pr = project(w.pose(), t, rear);
    if (!pr) continue;
    if (pr->column + pr->radius_px < 0 || pr->column - pr->radius_px > kImageWidth) continue;
    if (n < std::size(seen)) {
      seen[n++] = {pr->distance, *pr};
    } else {
      if (many.empty()) many.assign(seen, seen + n);
      many.emplace_back(pr->distance, *pr);
    }
  }
  auto* first = many.empty() ? seen : many.data();
  auto* last = many.empty() ? seen + n : many.data() + many.size();
  std::sort(first, last, [](const auto& a, const auto& b) { return a.first > b.first; });
  const double scale = 1 << kSubpixelBits;
  for (auto* it = first; it != last; ++it) {
    const Projection& pr = it->second;
    out.push_back(static_cast<int>(std::lround(to_frame(pr.column + shake_x) * scale)));
    out.push_back(static_cast<int>(std::lround(to_frame(pr.row + shake_y) * scale)));
    out.push_back(static_cast<int>(std::lround(std::max(0.0, pr.radius_px - kRimPx) * scale)));
  }
}

// The part of the frame the discs can touch, a pixel wider all round; empty
// when none of them reaches into the frame.
cv::Rect reach(const std::vector<int>& discs) {
  cv::Rect box;
  const int one = 1 << kSubpixelBits;
  for (std::size_t k = 0; k < discs.size(); k += 3) {
    const int cx = discs[k], cy = discs[k + 1], r = discs[k + 2];
    const int x0 = (cx - r) / one - 2, x1 = (cx + r) / one + 3;
    const int y0 = (cy - r) / one - 2, y1 = (cy + r) / one + 3;
    const cv::Rect disc(x0, y0, x1 - x0, y1 - y0);
    box = box.area() ? (box | disc) : disc;
  }
  return box & cv::Rect(0, 0, kFrameWidth, kFrameHeight);
}

// Draws the room and the discs into the part `roi` of a frame.
void draw(const std::vector<int>& discs, const cv::Rect& roi, cv::Mat& out) {
  empty_room()(roi).copyTo(out);
  const int dx = roi.x << kSubpixelBits, dy = roi.y << kSubpixelBits;
  for (std::size_t k = 0; k < discs.size(); k += 3)
    cv::circle(out, cv::Point(discs[k] - dx, discs[k + 1] - dy), discs[k + 2], kTargetRed,
               cv::FILLED, cv::LINE_8, kSubpixelBits);
}

// The red in the part `roi` of a frame: centroid and area on the report's
// scale. The room holds no red, so the rest of the frame adds nothing.
RedMeasure find(const cv::Mat& pixels, const cv::Rect& roi, cv::Mat& mask) {
  color_binarize(pixels, mask, cv::COLOR_BGR2HSV, kRedLower, kRedUpper);
  // The mask holds 0 and 255: its plain moments are 255 times its binary
  // ones, and quicker to take.
  const cv::Moments m = cv::moments(mask, false);
  RedMeasure r;
  if (m.m00 <= 0) return r;
  r.area_px = m.m00 / 255.0;
  r.column = from_frame(m.m10 / m.m00 + roi.x);
  r.row = from_frame(m.m01 / m.m00 + roi.y);
  return r;
}

}  // namespace

cv::Mat render_frame(const World& w, bool rear) {
  std::vector<int> discs;
  discs_in_view(w, rear, 0, 0, discs);
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3);
  draw(discs, cv::Rect(0, 0, kFrameWidth, kFrameHeight), frame);
  return frame;
}

CameraReport find_red_target(const cv::Mat& frame) {
  cv::Mat mask;
  return to_report(find(frame, cv::Rect(0, 0, frame.cols, frame.rows), mask));
}

CameraReport rendered_camera(const World& w, bool rear, CameraFrame& frame) {
  const std::int64_t index = w.now_us() * kCameraFps / 1'000'000;
  if (frame.index == index) return frame.report;
  frame.index = index;
  thread_local std::vector<int> discs;
  // A moving robot shakes its camera: the picture lands a little off from
  // frame to frame (by the centroid noise), and the pixels at its rim with
  // it. A robot at rest sees the same picture; only the measure flickers.
  const bool shaking = w.drive().mode != 0;
  const RedMeasure shake = shaking ? w.camera_noise(rear, index, 0) : RedMeasure{0, 0, 0};
  discs_in_view(w, rear, shake.column, shake.row, discs);
  const cv::Rect roi = reach(discs);
  CameraStats& stats = const_cast<World&>(w).camera_stats();
  if (roi.area() == 0) {
    // Nothing red can be in the frame: the search would find nothing.
    ++stats.empty;
    frame.discs.clear();
    frame.measure = {};
  } else if (discs == frame.discs) {
    // The same discs at the same pixels as the last frame searched: the
    // same mask, the same measure.
    ++stats.reused;
  } else {
    ++stats.searched;
    frame.discs = discs;
    frame.pixels.resize(static_cast<std::size_t>(roi.area()) * 3);
    frame.mask.resize(static_cast<std::size_t>(roi.area()));
    cv::Mat pixels(roi.height, roi.width, CV_8UC3, frame.pixels.data());
    cv::Mat mask(roi.height, roi.width, CV_8UC1, frame.mask.data());
    draw(discs, roi, pixels);
    frame.measure = find(pixels, roi, mask);
  }
  RedMeasure m = frame.measure;
  if (m.area_px > 0) {
    const RedMeasure n = w.camera_noise(rear, index, m.area_px);
    if (!shaking) {
      m.column += n.column;
      m.row += n.row;
    }
    m.area_px += n.area_px;
  }
  frame.report = to_report(m);
  return frame.report;
}

}  // namespace sim
