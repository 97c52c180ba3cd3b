/* camera_settings.h -- the cameras' settings: which devices, what is red, and
 * the camera's geometry, from a settings file of "key = value" lines (the
 * project's one format, settings/settings_file.h).
 *
 *   camera_front          the front camera: a V4L2 device (/dev/video0) or
 *                         its number (0); empty: no front camera
 *   camera_rear           the rear camera, the same way (/dev/video1)
 *   camera_capture_size   the frame size asked of the cameras (640x480)
 *   camera_red_lower      HSV lower bounds: hue, saturation, value (170, 120, 100)
 *   camera_red_upper      HSV upper bounds (15, 255, 255); a hue lower
 *                         bound above the upper wraps past 179
 *   camera_field_of_view  degrees across the frame's width (60)
 *   camera_height         cm from the floor to the lens (4.87)
 *   camera_target_radius  cm, of the red target (10)
 *   camera_stale_after    seconds without a frame after which a camera
 *                         reports no target (0.5)
 *
 * Every key may be left out; its default is the one in brackets (the
 * geometry's: the simulator's camera, camera/geometry.h). */
#ifndef BINBOT_CAMERA_CAMERA_SETTINGS_H
#define BINBOT_CAMERA_CAMERA_SETTINGS_H

#include <string>

#include "camera/detect.h"
#include "camera/geometry.h"

namespace camera {

struct Settings {
  std::string front = "/dev/video0";
  std::string rear = "/dev/video1";
  cv::Size capture_size{640, 480};
  Ranges ranges;
  Geometry geometry;
  double stale_after_s = 0.5;
};

// The settings of a file (binbot::settings::read_file's refusals: a regular
// file of a few kilobytes, opened without blocking), the defaults for what
// it leaves out. False, with one line that starts with the path, when the
// file cannot be used; *out is then left as it was.
bool read_settings(const char* path, Settings* out, std::string* error);

// The same from a file's text (the message names the line).
bool parse_settings(std::string_view text, Settings* out, std::string* error);

// The settings lines that give these ranges, each ending with a line feed.
std::string range_lines(const Ranges& r);

}  // namespace camera

#endif
