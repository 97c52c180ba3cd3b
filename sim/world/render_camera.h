/* render_camera.h -- the simulator's rendered cameras: each frame is drawn as
 * the camera sees the room (grey wall and floor, a brown skirting board, red
 * targets) and the target is found in it by the robot's own detection
 * (camera/detect.h: color_binarize, the opening, the largest region, its
 * moments), whose report camera::report_of makes on the simulator's
 * geometry. The simulator so runs that code on every frame it renders.
 *
 * The scale is the geometric camera's (World::camera): a 320x240 frame, the
 * column linear in the bearing over the 60-degree field with 160 on the axis,
 * a target's centre at row 120 + 1350/d for a centre distance of d cm, its
 * disc as large as a pinhole camera would show it, each pixel red when its
 * centre lies inside the disc. So the two modes differ only by what drawing
 * and detecting pixels gives: the grid at the disc's rim, a target cut at
 * the frame's edge, two targets whose discs touch in the picture (one
 * region, its centroid between them; apart, the larger wins, as with the
 * geometric camera). Obstacles are not drawn, as the geometric camera does
 * not let them hide a target either.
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

// The report of a BGR frame of that size: the detection's target (the
// largest red region), its centroid's column and row and its area / 100;
// under 100 pixels reads as nothing in view (column 160, row 0, size 0), as
// with the geometric camera.
CameraReport find_red_target(const cv::Mat& frame);

// The report of the current frame of a camera, rendering it if this is the
// first poll of its frame period (frame: that camera's last frame).
CameraReport rendered_camera(const World& w, bool rear, CameraFrame& frame);

}  // namespace sim

#endif
