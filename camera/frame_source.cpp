/* frame_source.cpp -- V4L2 devices and video files through OpenCV's videoio. */
#include "camera/frame_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace camera {

namespace {

// Turns what a cv::VideoCapture delivers into the 8-bit BGR that FrameSource promises. It owns the
// capture, so destroying the source also closes the device or file.
class VideoSource : public FrameSource {
 public:
  explicit VideoSource(std::unique_ptr<cv::VideoCapture> cap) : cap_(std::move(cap)) {}
  bool read(cv::Mat& frame) override {
    if (!cap_->read(raw_) || raw_.empty()) return false;
    // Some backends hand grey or 4-channel frames over as they are.
    if (raw_.type() == CV_8UC3) {
      // Shares raw_'s pixels instead of copying them, so the next read may overwrite the frame
      // handed out here.
      frame = raw_;
    } else if (raw_.type() == CV_8UC1) {
      cv::cvtColor(raw_, frame, cv::COLOR_GRAY2BGR);
    } else if (raw_.type() == CV_8UC4) {
      cv::cvtColor(raw_, frame, cv::COLOR_BGRA2BGR);
    } else {
      // Any other format, 16-bit grey for instance, counts as the end of the source.
      return false;
    }
    return true;
  }

 private:
  std::unique_ptr<cv::VideoCapture> cap_;
  cv::Mat raw_;
};

// A backend that throws rather than fails is a source that cannot be
// opened all the same.
std::unique_ptr<cv::VideoCapture> open_with(const std::string& what, int api) {
  auto cap = std::make_unique<cv::VideoCapture>();
  try {
    if (!cap->open(what, api)) return nullptr;
  } catch (const cv::Exception&) {
    return nullptr;
  }
  return cap;
}

}  // namespace

bool probe_device(const std::string& path, std::string* why) {
  // The path may name anything: O_NONBLOCK keeps the open from waiting, and O_NOCTTY keeps a
  // terminal from becoming the process's controlling one.
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *why = std::strerror(errno);
    if (errno == EACCES) *why += " (is the user in the video group?)";
    return false;
  }
  struct stat st {};
  bool ok = false;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    *why = "not a character device";
  } else {
    v4l2_capability cap{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) {
      *why = "not a V4L2 device";
    } else {
      // capabilities covers the whole physical device, device_caps this node alone. A camera's
      // metadata node can show video capture in the first but not in the second, and is refused by
      // it.
      const std::uint32_t caps =
          (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      ok = (caps & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE)) != 0;
      if (!ok) *why = "a V4L2 device without video capture (a camera's metadata node?)";
    }
  }
  close(fd);
  return ok;
}

std::unique_ptr<FrameSource> open_device(const std::string& path, cv::Size size, std::string* why) {
  // Probed first because the backend's own failure gives no reason; the probe has closed its
  // descriptor by the time the backend opens the device.
  if (!probe_device(path, why)) return nullptr;
  auto cap = open_with(path, cv::CAP_V4L2);
  if (!cap) {
    *why = "the V4L2 backend cannot open it (in use by another program?)";
    return nullptr;
  }
  // These are requests whose results are not checked; framing_of() later fits whatever size
  // arrives.
  cap->set(cv::CAP_PROP_FRAME_WIDTH, size.width);
  cap->set(cv::CAP_PROP_FRAME_HEIGHT, size.height);
  cap->set(cv::CAP_PROP_BUFFERSIZE, 1);
  return std::make_unique<VideoSource>(std::move(cap));
}

std::unique_ptr<FrameSource> open_video_file(const std::string& path, std::string* why) {
  std::error_code ec;
  // An absolute path begins with a slash, so a file named like "rtsp:x" cannot be taken for a
  // protocol by FFmpeg.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  struct stat st {};
  if (ec || stat(absolute.c_str(), &st) != 0) {
    *why = std::strerror(errno ? errno : ENOENT);
    return nullptr;
  }
  // stat() follows symbolic links, so a link to a regular file passes, while a directory or a pipe
  // is refused.
  if (!S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return nullptr;
  }
  auto cap = open_with(absolute.string(), cv::CAP_FFMPEG);
  if (!cap) {
    *why = "not an image or a video";
    return nullptr;
  }
  return std::make_unique<VideoSource>(std::move(cap));
}

}  // namespace camera
