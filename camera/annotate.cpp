/* annotate.cpp -- drawing the detection over its frame. */
#include "camera/annotate.h"

#include <cmath>
#include <opencv2/imgproc.hpp>

namespace camera {

namespace {

// Composes the picture at the scale of the detector's own picture and enlarges it afterwards, so
// the masks line up with the frame pixel for pixel. The box, cross and caption are drawn on the
// enlarged copy, with coordinates multiplied by the zoom. Picture and masks come from the
// detector's state, so d must be the result of its latest frame.
constexpr int kZoom = 2;

}  // namespace

cv::Mat annotate(const Detector& detector, const Detection& d, const std::string& caption) {
  cv::Mat report(kReportRows, kReportColumns, CV_8UC3, cv::Scalar(64, 64, 64));
  const cv::Mat& picture = detector.picture();
  const cv::Rect where(d.framing.offset, picture.size());
  // A view into report, not a copy: what is copied or blended into it appears there.
  cv::Mat part = report(where & cv::Rect(0, 0, kReportColumns, kReportRows));
  if (part.size() == picture.size()) picture.copyTo(part);
  cv::Mat opened, target;
  detector.opened_mask(opened);
  detector.target_mask(target);
  if (opened.size() == part.size()) {
    cv::Mat tinted = part.clone();
    tinted.setTo(cv::Scalar(255, 255, 0), opened);
    // Painted after the cyan, so magenta wins where both masks are set.
    tinted.setTo(cv::Scalar(255, 0, 255), target);
    cv::addWeighted(part, 0.45, tinted, 0.55, 0, part);
  }
  cv::Mat out;
  cv::resize(report, out, {}, kZoom, kZoom, cv::INTER_NEAREST);
  if (d.target) {
    const cv::Rect& b = d.target->box;
    cv::rectangle(out, {b.x * kZoom, b.y * kZoom},
                  {(b.x + b.width) * kZoom, (b.y + b.height) * kZoom}, cv::Scalar(0, 255, 255), 1);
    const cv::Point c(static_cast<int>(std::lround(d.target->column * kZoom)),
                      static_cast<int>(std::lround(d.target->row * kZoom)));
    cv::drawMarker(out, c, cv::Scalar(0, 255, 0), cv::MARKER_CROSS, 16, 2);
  }
  cv::rectangle(out, {0, 0}, {out.cols, 22}, cv::Scalar(0, 0, 0), cv::FILLED);
  cv::putText(out, caption, {6, 16}, cv::FONT_HERSHEY_SIMPLEX, 0.45, cv::Scalar(255, 255, 255), 1,
              cv::LINE_AA);
  return out;
}

}  // namespace camera
