/* capture.h -- one camera's capture thread: it reads frames as they come,
 * detects the target in each and keeps the latest report, which latest()
 * hands over at once, never waiting for a frame.
 *
 * Frames are never queued: each one read replaces the report of the one
 * before, and a device is asked to hold a single frame (open_device), so
 * that the frame read is the newest the camera has.
 *
 * A camera that stops delivering (a device that cannot be opened, goes
 * away, or stalls in a read) reports no target once stale_after has passed
 * since its last frame (or since the start), with one line on stderr when
 * that happens and one when frames come again. The thread meanwhile opens
 * the source again every retry_every; an open that fails or a source that
 * ends says nothing more.
 *
 * Thread-safe: latest() may be called from any thread. The destructor
 * stops the thread and waits for it, so for the read it is in (a device's
 * read returns within a frame's time, or at the V4L2 backend's timeout on
 * a stalled device). */
#ifndef BINBOT_CAMERA_CAPTURE_H
#define BINBOT_CAMERA_CAPTURE_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "camera/detect.h"
#include "camera/frame_source.h"
#include "camera/geometry.h"

namespace camera {

using Clock = std::chrono::steady_clock;

struct CaptureOptions {
  std::string name;  // "front (/dev/video0)": the camera in its lines on stderr
  // Opens the source, or gives nothing and says why.
  std::function<std::unique_ptr<FrameSource>(std::string* why)> open;
  DetectorOptions detector;
  Geometry geometry;
  Clock::duration stale_after = std::chrono::milliseconds(500);
  Clock::duration retry_every = std::chrono::seconds(1);
  // The clock that stale_after is measured on, and where the lines go.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
  std::function<void(const std::string& line)> say;  // empty: stderr
};

class CaptureThread {
 public:
  explicit CaptureThread(CaptureOptions options);
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  // The latest frame's report; no target while the camera is stale.
  Report latest();

  // Frames detected so far, and times the source was opened.
  long frames() const { return frames_.load(); }
  long opens() const { return opens_.load(); }

 private:
  void run();
  void publish(const Report& r);
  // Whether the report is stale now; tells so once.
  bool check_stale(Clock::time_point now);
  void failed(std::string why);
  bool wait_retry();
  void say(const std::string& line) const;

  CaptureOptions options_;
  Detector detector_;

  std::mutex mutex_;  // guards what follows, up to the thread's own state
  Report report_;
  Clock::time_point stamp_;  // of the last frame, or of the start
  std::string why_;          // what went wrong last, for the stale line
  bool told_stale_ = false;

  std::atomic<long> frames_{0}, opens_{0};
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace camera

#endif
