/* frame_source.h -- where a camera's frames come from: a V4L2 device, or a
 * video file, through OpenCV's videoio; tests put frames of their own in.
 *
 * Each is opened through one named OpenCV backend and nothing else: a
 * device through V4L2, a file through FFmpeg after it was found to be a
 * regular file (given as an absolute path). OpenCV's "any backend" would
 * also take a string for a GStreamer pipeline, an image sequence pattern
 * or a URL, and do what that says. */
#ifndef BINBOT_CAMERA_FRAME_SOURCE_H
#define BINBOT_CAMERA_FRAME_SOURCE_H

#include <memory>
#include <opencv2/core/mat.hpp>
#include <string>

namespace camera {

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // The next frame (8-bit BGR); false once the source gives no more (a
  // device that went away, the end of a file).
  virtual bool read(cv::Mat& frame) = 0;
};

// Whether path names a V4L2 device that captures video; if not, *why says
// what it is instead ("No such file or directory", "not a character
// device", "a V4L2 device without video capture (a camera's metadata
// node?)").
bool probe_device(const std::string& path, std::string* why);

// A V4L2 camera asked for frames of `size` (it may give another) and to
// keep one frame in its queue, so that a frame read is the newest it has.
// Nothing, with *why set, when it cannot be opened.
std::unique_ptr<FrameSource> open_device(const std::string& path, cv::Size size, std::string* why);

// A video file, frame by frame.
std::unique_ptr<FrameSource> open_video_file(const std::string& path, std::string* why);

}  // namespace camera

#endif
