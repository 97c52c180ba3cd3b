/* detect.cpp -- frame to report image, mask, opening, largest region. */
#include "camera/detect.h"

#include <opencv2/imgproc.hpp>

#include "vision/color_binarize.h"

namespace camera {

Detector::Detector(DetectorOptions options) : options_(options) {
  if (options_.open_radius > 0) {
    const int side = 2 * options_.open_radius + 1;
    kernel_ = cv::getStructuringElement(cv::MORPH_RECT, {side, side});
  }
}

Detection Detector::detect(const cv::Mat& bgr) {
  CV_Assert(bgr.type() == CV_8UC3);
  Detection d;
  d.framing = framing_of(bgr.size());
  if (d.framing.scaled == bgr.size()) {
    picture_ = bgr;
  } else {
    // Area averaging when shrinking, as the sensor itself would bin pixels;
    // a small frame enlarged has its pixels repeated, so that no colour
    // between two of them is made up (a red's rim blended with a grey floor
    // still passes as red).
    const bool shrink = d.framing.scaled.width < bgr.cols;
    cv::resize(bgr, scaled_, d.framing.scaled, 0, 0, shrink ? cv::INTER_AREA : cv::INTER_NEAREST);
    picture_ = scaled_;
  }
  const Detection part = detect_scaled(picture_, d.framing.offset);
  d.target = part.target;
  d.regions = part.regions;
  return d;
}

Detection Detector::detect_scaled(const cv::Mat& bgr, cv::Point offset) {
  CV_Assert(bgr.type() == CV_8UC3);
  picture_ = bgr;
  Detection d;
  if (bgr.empty()) return d;
  const Ranges& r = options_.ranges;
  mask_.create(bgr.size(), CV_8UC1);
  color_binarize(bgr, mask_, cv::COLOR_BGR2HSV, r.lower, r.upper);
  if (kernel_.empty()) {
    opened_ = mask_;
  } else {
    // Outside the frame counts as red for the erosion and as not red for
    // the dilation (OpenCV's default border): a region cut by the frame's
    // edge keeps its pixels along the edge.
    cv::morphologyEx(mask_, opened_, cv::MORPH_OPEN, kernel_);
  }
  const Region best = largest(offset, &d.regions);
  if (d.regions > 0) d.target = best;
  return d;
}

Region Detector::largest(const cv::Point& offset, int* regions) {
  const int n = cv::connectedComponentsWithStats(opened_, labels_, stats_, centroids_, 8, CV_32S);
  *regions = n - 1;  // label 0 is the background
  Region best;
  int best_label = 0, best_area = 0;
  for (int label = 1; label < n; ++label) {
    const int area = stats_.at<int>(label, cv::CC_STAT_AREA);
    if (area > best_area) best_label = label, best_area = area;
  }
  if (best_label == 0) return best;
  const int* s = stats_.ptr<int>(best_label);
  best.area_px = best_area;
  // Pixel i covers [i, i + 1) of the report image: its centre is i + 0.5.
  best.column = centroids_.at<double>(best_label, 0) + 0.5 + offset.x;
  best.row = centroids_.at<double>(best_label, 1) + 0.5 + offset.y;
  best.box = cv::Rect(s[cv::CC_STAT_LEFT] + offset.x, s[cv::CC_STAT_TOP] + offset.y,
                      s[cv::CC_STAT_WIDTH], s[cv::CC_STAT_HEIGHT]);
  return best;
}

}  // namespace camera
