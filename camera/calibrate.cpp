/* calibrate.cpp -- the ranges that best separate a box from the rest.
 *
 * Every pixel goes into one of two histograms (box, rest) over hue, and
 * saturation and value in steps of 4; summed from the top down in
 * saturation and value, each cell says how many pixels of that hue a pair
 * of floors passes. For each pair of floors the best hue interval is then
 * the largest sum, around the hue circle, of each hue's share of the box
 * less four times its share of the rest: a maximum circular subarray, found
 * in one pass each way. */
#include "camera/calibrate.h"

#include <opencv2/imgproc.hpp>
#include <vector>

#include "vision/color_binarize.h"

namespace camera {

namespace {

constexpr int kHues = 180;
constexpr int kStep = 4;
constexpr int kFloors = 256 / kStep;
// A colour is worth passing where it is this many times as common in the
// box as in the rest of the frame.
constexpr double kOutsideWeight = 4;
// Less than any pixel's share: of intervals that do equally well, the one of
// fewest hues, so that hues the frame does not show at all stay out.
constexpr double kPerHue = 1e-12;

struct Interval {
  double sum = -1e300;
  int first = 0, last = 0;  // hues, last < first where it wraps past 179
};

// The non-empty run of w (on a circle) with the largest sum.
Interval best_interval(const double* w) {
  Interval most, least;
  least.sum = 1e300;
  double total = 0, run_max = 0, run_min = 0;
  int start_max = 0, start_min = 0;
  for (int h = 0; h < kHues; ++h) {
    total += w[h];
    if (h == 0 || run_max < 0) run_max = 0, start_max = h;
    run_max += w[h];
    if (run_max > most.sum) most = {run_max, start_max, h};
    if (h == 0 || run_min > 0) run_min = 0, start_min = h;
    run_min += w[h];
    if (run_min < least.sum) least = {run_min, start_min, h};
  }
  // The run around the end of the circle is what the smallest run leaves.
  const bool leaves_some = !(least.first == 0 && least.last == kHues - 1);
  if (leaves_some && total - least.sum > most.sum)
    return {total - least.sum, (least.last + 1) % kHues, (least.first + kHues - 1) % kHues};
  return most;
}

}  // namespace

Ranges propose_ranges(const cv::Mat& bgr, const cv::Rect& box) {
  CV_Assert(bgr.type() == CV_8UC3 && (box & cv::Rect(0, 0, bgr.cols, bgr.rows)) == box &&
            box.area() > 0 && box.area() < bgr.cols * bgr.rows);
  cv::Mat hsv;
  cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
  const std::size_t cells = static_cast<std::size_t>(kHues) * kFloors * kFloors;
  std::vector<double> in(cells, 0), out(cells, 0);
  const auto at = [](int h, int s, int v) {
    return (static_cast<std::size_t>(h) * kFloors + s) * kFloors + v;
  };
  for (int y = 0; y < hsv.rows; ++y) {
    const cv::Vec3b* p = hsv.ptr<cv::Vec3b>(y);
    for (int x = 0; x < hsv.cols; ++x) {
      std::vector<double>& hist = box.contains({x, y}) ? in : out;
      hist[at(p[x][0], p[x][1] / kStep, p[x][2] / kStep)] += 1;
    }
  }
  const double n_in = box.area(), n_out = static_cast<double>(bgr.total()) - n_in;
  for (std::vector<double>* hist : {&in, &out})
    for (int h = 0; h < kHues; ++h)
      for (int s = kFloors - 1; s >= 0; --s)
        for (int v = kFloors - 1; v >= 0; --v) {
          double& c = (*hist)[at(h, s, v)];
          if (s + 1 < kFloors) c += (*hist)[at(h, s + 1, v)];
          if (v + 1 < kFloors) c += (*hist)[at(h, s, v + 1)];
          if (s + 1 < kFloors && v + 1 < kFloors) c -= (*hist)[at(h, s + 1, v + 1)];
        }
  Interval best;
  int best_s = 0, best_v = 0;
  double w[kHues];
  for (int s = 0; s < kFloors; ++s)
    for (int v = 0; v < kFloors; ++v) {
      for (int h = 0; h < kHues; ++h)
        w[h] = in[at(h, s, v)] / n_in - kOutsideWeight * out[at(h, s, v)] / n_out - kPerHue;
      const Interval i = best_interval(w);
      if (i.sum > best.sum) best = i, best_s = s, best_v = v;
    }
  Ranges r;
  r.lower = cv::Scalar(best.first, best_s * kStep, best_v * kStep);
  r.upper = cv::Scalar(best.last, 255, 255);
  return r;
}

Shares shares_of(const cv::Mat& bgr, const cv::Rect& box, const Ranges& ranges) {
  cv::Mat mask;
  color_binarize(bgr, mask, cv::COLOR_BGR2HSV, ranges.lower, ranges.upper);
  const double inside = cv::countNonZero(mask(box));
  const double all = cv::countNonZero(mask);
  const double n_in = box.area(), n_out = static_cast<double>(bgr.total()) - n_in;
  Shares s;
  s.box = n_in > 0 ? inside / n_in : 0;
  s.rest = n_out > 0 ? (all - inside) / n_out : 0;
  return s;
}

}  // namespace camera
