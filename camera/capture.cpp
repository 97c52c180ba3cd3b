/* capture.cpp -- the capture thread and its latest report. */
#include "camera/capture.h"

#include <cstdio>

namespace camera {

// The start time goes into stamp_ before the thread exists, so the first staleness check has
// something to measure from and needs no lock.
CaptureThread::CaptureThread(CaptureOptions options)
    : options_(std::move(options)), detector_(options_.detector) {
  stamp_ = options_.now();
  thread_ = std::thread([this] { run(); });
}

CaptureThread::~CaptureThread() {
  {
    // Setting stop_ under the lock keeps the wake-up from falling between wait_retry()'s test of
    // stop_ and its sleep.
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stop_ = true;
  }
  stop_cv_.notify_all();
  thread_.join();
}

void CaptureThread::say(const std::string& line) const {
  if (options_.say) {
    options_.say(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

Report CaptureThread::latest() {
  if (check_stale(options_.now())) return {};
  std::lock_guard<std::mutex> lock(mutex_);
  return report_;
}

// Runs on the callers of latest() as well as on the capture thread; told_stale_, changed under
// mutex_, lets only one of them tell of a gap. An age of exactly stale_after is not yet stale.
bool CaptureThread::check_stale(Clock::time_point now) {
  std::string line;
  bool stale = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stale = now - stamp_ > options_.stale_after;
    if (stale && !told_stale_) {
      told_stale_ = true;
      char secs[32];
      std::snprintf(secs, sizeof secs, "%g",
                    std::chrono::duration<double>(options_.stale_after).count());
      line = "camera " + options_.name + ": no frame for " + secs +
             " s, no target until frames come again" + (why_.empty() ? "" : " (" + why_ + ")");
    }
  }
  // Said after the lock is released, so that a slow say callback holds up neither publish() nor
  // latest().
  if (!line.empty()) say(line);
  return stale;
}

void CaptureThread::publish(const Report& r) {
  bool again = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    report_ = r;
    stamp_ = options_.now();
    why_.clear();
    // Set only if check_stale() ran during the gap: a gap nobody noticed ends without a line.
    again = told_stale_;
    told_stale_ = false;
  }
  ++frames_;
  if (again) say("camera " + options_.name + ": frames again");
}

void CaptureThread::failed(std::string why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    why_ = std::move(why);
  }
  check_stale(options_.now());
}

// Waits retry_every, or less if the thread is stopped; false once it is.
bool CaptureThread::wait_retry() {
  std::unique_lock<std::mutex> lock(stop_mutex_);
  return !stop_cv_.wait_for(lock, options_.retry_every, [this] { return stop_; });
}

void CaptureThread::run() {
  std::unique_ptr<FrameSource> source;
  cv::Mat frame;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(stop_mutex_);
      if (stop_) return;
    }
    if (!source) {
      std::string why;
      source = options_.open(&why);
      if (!source) {
        failed("cannot open: " + why);
        if (!wait_retry()) return;
        continue;
      }
      ++opens_;
      // Open again: what went wrong before is past.
      std::lock_guard<std::mutex> lock(mutex_);
      // The lock ends with this block, before the read below, which may block.
      why_.clear();
    }
    // The type is tested here because detect() asserts it, and an exception leaving this thread
    // would end the program.
    if (!source->read(frame) || frame.empty() || frame.type() != CV_8UC3) {
      // Closes the source before the wait; the next pass finds none and opens it again.
      source.reset();
      failed("the source stopped delivering frames");
      if (!wait_retry()) return;
      continue;
    }
    const Detection d = detector_.detect(frame);
    publish(report_of(d, options_.geometry));
  }
}

}  // namespace camera
