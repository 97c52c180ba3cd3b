/* annotate.h -- a picture of what the detection saw in a frame, for a
 * person tuning a camera: the report image (twice its size) with the
 * frame on it, every pixel the cleaned mask holds tinted cyan, the target's
 * own pixels magenta, its bounding box, a cross at its centre, and the
 * report written along the top. */
#ifndef BINBOT_CAMERA_ANNOTATE_H
#define BINBOT_CAMERA_ANNOTATE_H

#include <opencv2/core/mat.hpp>
#include <string>

#include "camera/detect.h"

namespace camera {

// The detector's last frame and its detection d, captioned with `caption`.
cv::Mat annotate(const Detector& detector, const Detection& d, const std::string& caption);

}  // namespace camera

#endif
