/* detect.cpp -- frame to report image, mask, opening, largest region. */
#include "camera/detect.h"

#include <opencv2/imgproc.hpp>

#include "vision/color_binarize.h"

namespace camera {

Detector::Detector(DetectorOptions options) : options_(options) {}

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
  target_ = -1;
  Detection d;
  const Ranges& r = options_.ranges;
  mask_.create(bgr.size(), CV_8UC1);
  if (!bgr.empty()) color_binarize(bgr, mask_, cv::COLOR_BGR2HSV, r.lower, r.upper);
  bits_.pack(mask_);
  bits_.open(options_.open_radius);
  regions_.find(bits_);
  d.regions = regions_.count();
  target_ = regions_.largest();
  if (target_ < 0) return d;
  const RegionStats& s = regions_.regions()[target_];
  Region t;
  t.area_px = static_cast<double>(s.count);
  // Pixel i covers [i, i + 1) of the report image: its centre is i + 0.5.
  t.column = static_cast<double>(s.sum_x) / s.count + 0.5 + offset.x;
  t.row = static_cast<double>(s.sum_y) / s.count + 0.5 + offset.y;
  t.box = cv::Rect(s.x0 + offset.x, s.y0 + offset.y, s.x1 - s.x0, s.y1 - s.y0);
  d.target = t;
  return d;
}

void Detector::target_mask(cv::Mat& out) const {
  out.create(mask_.size(), CV_8UC1);
  out.setTo(0);
  if (target_ >= 0) regions_.draw(target_, out);
}

}  // namespace camera
