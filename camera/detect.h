/* detect.h -- the red target in a camera frame.
 *
 * A frame (8-bit BGR, any size) is mapped onto the report image
 * (camera/geometry.h: scaled to fit 320 x 240 and centred), binarised with
 * color_binarize in HSV against the red ranges, cleaned of specks and thin
 * lines by an opening (an erosion and a dilation by a square of
 * 2 * open_radius + 1 pixels), and cut into connected regions (8-neighbour).
 * The target is the largest region (by pixel count; of equal ones, the first
 * in reading order): its centroid from its moments and its pixel count, on
 * the report image (the opening and the regions: camera/regions.h). The routines' report then
 * follows from the camera's geometry (report_of).
 *
 * A Detector keeps its buffers from frame to frame, so a camera's thread
 * detects without allocating once the frame size is steady; it is not to be
 * shared between threads (one a camera). */
#ifndef BINBOT_CAMERA_DETECT_H
#define BINBOT_CAMERA_DETECT_H

#include <opencv2/core/mat.hpp>
#include <optional>

#include "camera/geometry.h"
#include "camera/regions.h"

namespace camera {

// Red in OpenCV's 8-bit HSV (hue 0..179): hue from lower[0] up to upper[0],
// wrapping past 179 when lower[0] > upper[0]; saturation and value at least
// lower[1] and lower[2] (and at most upper[1], upper[2]). The defaults: a
// vivid red to red-orange, hue 170..179 and 0..15 (-20 to +30 degrees),
// saturation at least 120 and value at least 100, as a red object reads in
// ordinary indoor light, whose warmth turns red toward orange; skin, wood
// and cardboard, of the same hues, are paler or darker. (The simulator's
// rendered room, whose brown skirting board sits at hue 12, draws its red
// for its own bounds: 170..10, 100, 60.)
struct Ranges {
  cv::Scalar lower{170, 120, 100};
  cv::Scalar upper{15, 255, 255};
};

struct DetectorOptions {
  Ranges ranges;
  int open_radius = 1;  // 0: no opening
};

struct Detection {
  Framing framing;
  std::optional<Region> target;  // the largest region, if any
  int regions = 0;               // regions after the opening
};

// The routines' report of a detection: its target's, or that of nothing in
// view.
inline Report report_of(const Detection& d, const Geometry& g) {
  return d.target ? report_of(*d.target, g, d.framing) : Report{};
}

class Detector {
 public:
  explicit Detector(DetectorOptions options = {});

  // Any 8-bit BGR frame.
  Detection detect(const cv::Mat& bgr);

  // A frame already on the report image's scale, or the part of one whose
  // top-left corner is `offset` (a caller that knows where red can be looks
  // only there); the rest of the report image counts as holding no red.
  Detection detect_scaled(const cv::Mat& bgr, cv::Point offset = {0, 0});

  // What the last call saw, on the report image's scale: the frame (only the
  // scaled part for detect(), the part given for detect_scaled()), valid
  // until the next call; the mask after the opening, and the target's own
  // pixels (0 and 255, the picture's size).
  const cv::Mat& picture() const { return picture_; }
  void opened_mask(cv::Mat& out) const { bits_.unpack(out); }
  void target_mask(cv::Mat& out) const;

 private:
  DetectorOptions options_;
  cv::Mat scaled_, picture_, mask_;
  BitMask bits_;
  Regions regions_;
  int target_ = -1;
};

}  // namespace camera

#endif
