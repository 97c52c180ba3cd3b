/* A camera's capture thread (real threads, a fake source and a fake clock
 * for staleness): the latest frame's report at once, no target once the
 * camera is stale with one line, retries of a source that cannot be opened
 * or ends; and the C calls of the camera service. */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera_service.h"
#include "camera/capture.h"
#include "tests/camera/frames.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/wall_clock.h"

namespace {

using namespace std::chrono_literals;

// Frames the test hands over one by one; a read waits for the next, or
// ends the source once the test closes it.
class Feed {
 public:
  void push(cv::Mat frame) {
    std::lock_guard<std::mutex> lock(m_);
    frames_.push_back(std::move(frame));
    cv_.notify_all();
  }
  // The current source ends (read gives false); a reopened one reads on.
  void end_source() {
    std::lock_guard<std::mutex> lock(m_);
    ++ends_;
    cv_.notify_all();
  }
  bool read(cv::Mat& frame, int generation) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return !frames_.empty() || ends_ > generation; });
    if (ends_ > generation) return false;
    frame = frames_.front();
    frames_.pop_front();
    return true;
  }
  int ends() {
    std::lock_guard<std::mutex> lock(m_);
    return ends_;
  }
  // Every source, reopened or not, ends from now on.
  void close() {
    std::lock_guard<std::mutex> lock(m_);
    ends_ = 1 << 30;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<cv::Mat> frames_;
  int ends_ = 0;
};

class FeedSource : public camera::FrameSource {
 public:
  FeedSource(Feed* feed, int generation) : feed_(feed), generation_(generation) {}
  bool read(cv::Mat& frame) override { return feed_->read(frame, generation_); }

 private:
  Feed* feed_;
  int generation_;
};

// A clock that moves only when the test moves it.
class FakeClock {
 public:
  camera::Clock::time_point now() const {
    return camera::Clock::time_point(camera::Clock::duration(t_.load()));
  }
  void advance(camera::Clock::duration d) { t_ += d.count(); }

 private:
  std::atomic<camera::Clock::rep> t_{1'000'000'000};
};

// The lines a thread says, kept for the test.
class Lines {
 public:
  void add(const std::string& l) {
    std::lock_guard<std::mutex> lock(m_);
    lines_.push_back(l);
  }
  std::vector<std::string> all() {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

cv::Mat frame_with_target_at(int column) {
  cv::Mat f = frames::room(640, 480);
  cv::circle(f, {2 * column, 300}, 40, frames::kRed, cv::FILLED);
  return f;
}

camera::Report expected(const cv::Mat& frame) {
  camera::Detector d;
  const camera::Detection det = d.detect(frame);
  return camera::report_of(*det.target, camera::Geometry{}, det.framing);
}

// Waits (on the wall clock, the thread being real) until done() holds.
template <typename F>
bool eventually(F done) {
  const auto until = std::chrono::steady_clock::now() + testkit::wall_limit(10s);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Rig {
  Feed feed;
  FakeClock clock;
  Lines lines;
  std::atomic<int> failed_opens{0}, opens{0};
  int fail_first = 0;  // opens that fail before one succeeds

  camera::CaptureOptions options() {
    camera::CaptureOptions o;
    o.name = "front (test)";
    o.open = [this](std::string* why) -> std::unique_ptr<camera::FrameSource> {
      if (failed_opens < fail_first) {
        ++failed_opens;
        *why = "No such device";
        return nullptr;
      }
      ++opens;
      return std::make_unique<FeedSource>(&feed, feed.ends());
    };
    o.stale_after = 500ms;
    o.retry_every = 1ms;
    o.now = [this] { return clock.now(); };
    o.say = [this](const std::string& l) { lines.add(l); };
    return o;
  }
};

// A capture thread on a rig; its feed is closed before the thread is
// stopped, so that no read holds the stop up.
struct Running {
  explicit Running(Rig& r) : rig(r), cam(r.options()) {}
  ~Running() { rig.feed.close(); }
  Rig& rig;
  camera::CaptureThread cam;
};

TEST(CaptureTest, TheLatestFramesReportComesAtOnce) {
  Rig rig;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  EXPECT_EQ(cam.latest(), camera::Report{}) << "before the first frame: no target";
  for (const int column : {60, 250, 160}) {
    const cv::Mat f = frame_with_target_at(column);
    const long before = cam.frames();
    rig.feed.push(f);
    ASSERT_TRUE(eventually([&] { return cam.frames() == before + 1; }));
    const camera::Report r = cam.latest();
    EXPECT_EQ(r, expected(f)) << column;
    EXPECT_TRUE(camera::in_view(r));
  }
  // The thread now waits in a read; the report does not.
  EXPECT_EQ(cam.latest(), expected(frame_with_target_at(160)));
  rig.feed.push(frames::room(640, 480));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 4; }));
  EXPECT_EQ(cam.latest(), camera::Report{}) << "a frame without red";
}

TEST(CaptureTest, TheNewestOfManyFramesWins) {
  Rig rig;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  for (int i = 0; i < 40; ++i) rig.feed.push(frame_with_target_at(40 + 6 * i));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 40; }));
  EXPECT_EQ(cam.latest(), expected(frame_with_target_at(40 + 6 * 39)));
}

TEST(CaptureTest, AStaleCameraReportsNoTargetWithOneLineAndComesBack) {
  Rig rig;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  const cv::Mat f = frame_with_target_at(100);
  rig.feed.push(f);
  ASSERT_TRUE(eventually([&] { return cam.frames() == 1; }));
  rig.clock.advance(500ms);
  EXPECT_EQ(cam.latest(), expected(f)) << "not yet stale at exactly the time";
  rig.clock.advance(1ms);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cam.latest(), camera::Report{});
  ASSERT_EQ(rig.lines.all().size(), 1u);
  EXPECT_EQ(rig.lines.all()[0],
            "camera front (test): no frame for 0.5 s, no target until frames come again");
  rig.feed.push(f);
  ASSERT_TRUE(eventually([&] { return cam.frames() == 2; }));
  EXPECT_EQ(cam.latest(), expected(f));
  ASSERT_EQ(rig.lines.all().size(), 2u);
  EXPECT_EQ(rig.lines.all()[1], "camera front (test): frames again");
}

TEST(CaptureTest, ASourceThatCannotBeOpenedIsTriedAgainSaidOnceWhenStale) {
  Rig rig;
  rig.fail_first = 5;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  ASSERT_TRUE(eventually([&] { return rig.opens == 1; }));
  EXPECT_EQ(rig.failed_opens, 5);
  EXPECT_TRUE(rig.lines.all().empty()) << "failed opens before the stale time say nothing";
  rig.clock.advance(600ms);
  EXPECT_EQ(cam.latest(), camera::Report{});
  ASSERT_EQ(rig.lines.all().size(), 1u);
  EXPECT_EQ(rig.lines.all()[0],
            "camera front (test): no frame for 0.5 s, no target until frames come again");
  rig.feed.push(frame_with_target_at(200));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 1; }));
  EXPECT_TRUE(camera::in_view(cam.latest()));
}

TEST(CaptureTest, ASourceThatEndsIsOpenedAgain) {
  Rig rig;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  rig.feed.push(frame_with_target_at(120));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 1; }));
  rig.feed.end_source();
  ASSERT_TRUE(eventually([&] { return cam.opens() == 2; }));
  rig.clock.advance(1s);
  EXPECT_EQ(cam.latest(), camera::Report{});
  ASSERT_EQ(rig.lines.all().size(), 1u);
  // Opened again, it is a camera that gives no frames.
  EXPECT_EQ(rig.lines.all()[0],
            "camera front (test): no frame for 0.5 s, no target until frames come again");
  rig.feed.push(frame_with_target_at(120));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 2; }));
  EXPECT_TRUE(camera::in_view(cam.latest()));
}

TEST(CaptureTest, ReportsFromManyThreadsWhileFramesCome) {
  Rig rig;
  Running running(rig);
  camera::CaptureThread& cam = running.cam;
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<long> seen{0};
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!done) {
        const camera::Report r = cam.latest();
        if (r.ratio > 0) ++seen;
      }
    });
  for (int i = 0; i < 30; ++i) rig.feed.push(frame_with_target_at(50 + 7 * i));
  ASSERT_TRUE(eventually([&] { return cam.frames() == 30; }));
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(cam.latest(), expected(frame_with_target_at(50 + 7 * 29)));
}

std::string write_file(const std::string& text) {
  char path[] = "/tmp/binbot-camera-conf-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  std::ofstream(path) << text;
  return path;
}

TEST(CameraServiceTest, ReportsNoTargetWithoutCamerasAndRefusesABadFile) {
  int x = -1, y = -1, ratio = -1;
  camera_front_report(&x, &y, &ratio);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(ratio, 0) << "not started";

  const std::string bad = write_file("camera_front = rtsp://host/stream\n");
  testkit::FdCapture err(2);
  EXPECT_EQ(camera_service_start(bad.c_str()), -1);
  EXPECT_EQ(err.stop(), "camera service: " + bad +
                            ": line 1: camera_front must be a device under /dev/ or its number, "
                            "or empty\n");

  // No cameras at all; then one that is not there, stale after 0.05 s.
  const std::string none = write_file("camera_front =\ncamera_rear =\n");
  ASSERT_EQ(camera_service_start(none.c_str()), 0);
  camera_rear_report(&x, &y, &ratio);
  EXPECT_EQ(ratio, 0);
  const std::string missing = write_file(
      "camera_front = /dev/binbot-no-such-camera\ncamera_rear =\n"
      "camera_stale_after = 0.05\n");
  err.start();
  ASSERT_EQ(camera_service_start(missing.c_str()), 0);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually([&] { return err.peek().find("no frame") != std::string::npos; }));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
  camera_front_report(&x, &y, &ratio);
  EXPECT_EQ(ratio, 0);
  camera_service_stop();
  EXPECT_EQ(err.stop(),
            "camera front (/dev/binbot-no-such-camera): no frame for 0.05 s, no target until "
            "frames come again (cannot open: No such file or directory)\n");
  for (const std::string& p : {bad, none, missing}) std::remove(p.c_str());
}

}  // namespace
