/* render_camera.h -- the simulator's rendered cameras: each frame is drawn as
 * the camera sees the room (grey wall and floor, a brown skirting board, red
 * targets) and searched for red the way a camera controller would, with
 * color_binarize and image moments.
 *
 * The scale is the geometric camera's (World::camera): a 320x240 frame, the
 * column linear in the bearing over the 60-degree field with 160 on the axis,
 * a target's centre at row 120 + 1350/d for a centre distance of d cm, its
 * disc as large as a pinhole camera would show it; the report is the
 * centroid of the red pixels and the red area in hundreds of pixels. So the
 * two modes differ only by what drawing and searching pixels gives: rounding
 * at the disc's rim, a target cut at the frame's edge, two targets in view
 * at once (the rendered centroid lies between them; the geometric camera
 * reports the larger one). Obstacles are not drawn, as the geometric camera
 * does not let them hide a target either.
 *
 * Frames are taken at kCameraFps on the virtual clock; the first poll in a
 * frame period renders the frame, and the polls after it in that period get
 * the same report. */
#ifndef BINBOT_SIM_RENDER_CAMERA_H
#define BINBOT_SIM_RENDER_CAMERA_H

#include <opencv2/core/mat.hpp>

#include "sim/world/world.h"

namespace sim {

// The frame camera rear (or front) sees now: kImageWidth x kImageHeight BGR.
cv::Mat render_frame(const World& w, bool rear);

// Where the red is in a BGR frame of that size: the centroid's column and row
// and the red area / 100; under 100 red pixels reads as nothing in view
// (column 160, row 0, size 0), as with the geometric camera.
CameraReport find_red_target(const cv::Mat& frame);

// The report of the current frame of a camera, rendering it if this is the
// first poll of its frame period (frame: that camera's last frame).
CameraReport rendered_camera(const World& w, bool rear, CameraFrame& frame);

}  // namespace sim

#endif
