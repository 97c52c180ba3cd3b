/* calibrate.h -- red ranges proposed from a frame and a box around the
 * target in it.
 *
 * The ranges have the form the detection takes (camera/detect.h): a hue
 * interval on the 0..179 circle (wrapping past 179 where it must), a
 * saturation floor and a value floor, the upper bounds 255. Of all such
 * ranges (the floors in steps of 4) the proposal is the one that best
 * separates the box from the rest of the frame: the largest share of the
 * box's pixels passed less four times the share of the rest's, so that a
 * colour is taken where it is at least four times as common in the box as
 * outside it. Whatever the box holds besides the target (the background in
 * the corners of a box around a round target) is about as common outside,
 * whether the box is a small part of the frame or most of it, and is left
 * out, as it should be. Of ranges that do equally well, the hue interval
 * is the narrowest (hues the frame does not show stay out) and the floors
 * are the lowest: as low as what else the frame holds allows, so that the
 * ranges keep the target under a change of light. */
#ifndef BINBOT_CAMERA_CALIBRATE_H
#define BINBOT_CAMERA_CALIBRATE_H

#include <opencv2/core/mat.hpp>

#include "camera/detect.h"

namespace camera {

struct Shares {
  double box = 0;   // of the box's pixels, the share the ranges pass
  double rest = 0;  // of the other pixels of the frame
};

// The ranges that best separate `box` from the rest of a BGR frame. The box
// must lie inside the frame and leave some of it outside.
Ranges propose_ranges(const cv::Mat& bgr, const cv::Rect& box);

// What ranges pass, by color_binarize, inside the box and outside it.
Shares shares_of(const cv::Mat& bgr, const cv::Rect& box, const Ranges& ranges);

}  // namespace camera

#endif
