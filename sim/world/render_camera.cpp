/* render_camera.cpp -- the rendered cameras: draw the frame, then let the
 * robot's own detection find the target in it. */
#include "sim/world/render_camera.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "camera/detect.h"
#include "camera/geometry.h"

namespace sim {

namespace {

// The horizon: a target infinitely far away would sit on this row.
constexpr int kHorizonRow = kImageHeight / 2;

// Frames are drawn at the report's scale, 320x240: the detection's report
// image, so that the picture is not scaled again (only the part red can
// reach is drawn, so the full scale costs little). Pixel i of a frame covers
// [i, i+1) on the report's scale.
constexpr int kFrameWidth = kImageWidth, kFrameHeight = kImageHeight;

// BGR colours of the room: nothing in it but the targets is red. The
// skirting board's brown has a hue of 12 on OpenCV's 0..179 scale, just
// beyond the red range, so that the hue bound is seen to matter.
const cv::Scalar kWall(180, 185, 190);
const cv::Scalar kSkirting(40, 60, 90);
const cv::Scalar kFloor(95, 100, 105);
const cv::Vec3b kTargetRed(40, 35, 210);

// The detection as the robot runs it, with the room's red: hue 170..179 and
// 0..10 (wrapping), saturated, not dark.
camera::DetectorOptions room_detection() {
  camera::DetectorOptions o;
  o.ranges.lower = cv::Scalar(170, 100, 60);
  o.ranges.upper = cv::Scalar(10, 255, 255);
  return o;
}

// One a thread: its buffers are kept from frame to frame, and a world's
// cameras are polled on one thread at a time.
camera::Detector& detector() {
  thread_local camera::Detector d(room_detection());
  return d;
}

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
// nearer ones cover them: centre column, centre row and radius of each, on
// the report's scale.
void discs_in_view(const World& w, bool rear, double shake_x, double shake_y,
                   std::vector<double>& out) {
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
  for (auto* it = first; it != last; ++it) {
    const Projection& pr = it->second;
    out.push_back(pr.column + shake_x);
    out.push_back(pr.row + shake_y);
    out.push_back(pr.radius_px);
  }
}

// The part of the frame the discs can touch, a pixel wider all round; empty
// when none of them reaches into the frame.
cv::Rect reach(const std::vector<double>& discs) {
  cv::Rect box;
  for (std::size_t k = 0; k < discs.size(); k += 3) {
    const double cx = discs[k], cy = discs[k + 1], r = discs[k + 2];
    const int x0 = static_cast<int>(std::floor(cx - r)) - 1;
    const int x1 = static_cast<int>(std::ceil(cx + r)) + 1;
    const int y0 = static_cast<int>(std::floor(cy - r)) - 1;
    const int y1 = static_cast<int>(std::ceil(cy + r)) + 1;
    const cv::Rect disc(x0, y0, x1 - x0, y1 - y0);
    box = box.area() ? (box | disc) : disc;
  }
  return box & cv::Rect(0, 0, kFrameWidth, kFrameHeight);
}

// A disc as a pinhole camera's sensor samples it: a pixel is red when its
// centre lies inside the disc. So its pixel count is the disc's area give or
// take what the grid makes of the rim (about 2.5 pixels at the edge of
// range), with no bias (OpenCV's filled circle is a polygon, whose count
// strays by twice that). `out` is the part of the frame whose top-left
// corner is `origin`.
void fill_disc(double cx, double cy, double r, cv::Point origin, cv::Mat& out) {
  const double r2 = r * r;
  const int y0 = std::max(static_cast<int>(std::floor(cy - r)), origin.y);
  const int y1 = std::min(static_cast<int>(std::ceil(cy + r)), origin.y + out.rows - 1);
  for (int y = y0; y <= y1; ++y) {
    const double dy = y + 0.5 - cy;
    if (dy * dy >= r2) continue;
    const double half = std::sqrt(r2 - dy * dy);
    // x + 0.5 strictly within (cx - half, cx + half).
    const int x0 = std::max(static_cast<int>(std::floor(cx - half - 0.5)) + 1, origin.x);
    const int x1 =
        std::min(static_cast<int>(std::ceil(cx + half - 0.5)) - 1, origin.x + out.cols - 1);
    auto* row = out.ptr<cv::Vec3b>(y - origin.y);
    for (int x = x0; x <= x1; ++x) row[x - origin.x] = kTargetRed;
  }
}

// Draws the room and the discs into the part `roi` of a frame.
void draw(const std::vector<double>& discs, const cv::Rect& roi, cv::Mat& out) {
  empty_room()(roi).copyTo(out);
  for (std::size_t k = 0; k < discs.size(); k += 3)
    fill_disc(discs[k], discs[k + 1], discs[k + 2], roi.tl(), out);
}

// The target the detection finds in `pixels`, the part of a frame whose
// top-left corner is `offset`: its centroid and area on the report's scale.
RedMeasure find(const cv::Mat& pixels, cv::Point offset) {
  const camera::Detection d = detector().detect_scaled(pixels, offset);
  if (!d.target) return {};
  return {d.target->column, d.target->row, d.target->area_px};
}

CameraReport report(const RedMeasure& m) {
  camera::Region region;
  region.column = m.column;
  region.row = m.row;
  region.area_px = m.area_px;
  const camera::Report r = camera::report_of(region, camera::sim_geometry(), camera::Framing{});
  return {r.x, r.y, r.ratio};
}

}  // namespace

cv::Mat render_frame(const World& w, bool rear) {
  std::vector<double> discs;
  discs_in_view(w, rear, 0, 0, discs);
  cv::Mat frame(kFrameHeight, kFrameWidth, CV_8UC3);
  draw(discs, cv::Rect(0, 0, kFrameWidth, kFrameHeight), frame);
  return frame;
}

CameraReport find_red_target(const cv::Mat& frame) { return report(find(frame, {0, 0})); }

CameraReport rendered_camera(const World& w, bool rear, CameraFrame& frame) {
  const std::int64_t index = w.now_us() * kCameraFps / 1'000'000;
  if (frame.index == index) return frame.report;
  frame.index = index;
  thread_local std::vector<double> discs;
  // A moving robot shakes its camera: the picture lands a little off from
  // frame to frame (by the centroid noise), and the pixels at its rim with
  // it. A robot at rest sees the same picture; only the measure flickers.
  const bool shaking = w.drive().mode != 0;
  const RedMeasure shake = shaking ? w.camera_noise(rear, index, 0) : RedMeasure{0, 0, 0};
  discs_in_view(w, rear, shake.column, shake.row, discs);
  const cv::Rect roi = reach(discs);
  CameraStats& stats = const_cast<World&>(w).camera_stats();
  if (roi.area() == 0) {
    // Nothing red can be in the frame: the detection would find nothing.
    ++stats.empty;
    frame.discs.clear();
    frame.measure = {};
  } else if (discs == frame.discs) {
    // The same discs at the same places as the last frame searched: the
    // same pixels, the same measure.
    ++stats.reused;
  } else {
    ++stats.searched;
    frame.discs = discs;
    frame.pixels.resize(static_cast<std::size_t>(roi.area()) * 3);
    cv::Mat pixels(roi.height, roi.width, CV_8UC3, frame.pixels.data());
    draw(discs, roi, pixels);
    frame.measure = find(pixels, roi.tl());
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
  frame.report = report(m);
  return frame.report;
}

}  // namespace sim
