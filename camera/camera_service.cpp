/* camera_service.cpp -- the two capture threads behind the C calls. */
#include "camera/camera_service.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "camera/camera_settings.h"
#include "camera/capture.h"
#include "settings/settings_places.h"

namespace {

// Keeps at most one published pair of camera threads behind a mutex that starting, stopping and
// reporting share. A start first swaps the old pair out and joins its threads, then builds a new
// pair and publishes both cameras at once. In between, and for a camera without a thread, a report
// gives the values of a default Report.
struct Service {
  std::unique_ptr<camera::CaptureThread> front, rear;
};

// Held only to swap the service and to read a report: a report never waits
// for a stop, which waits for reads in progress.
std::mutex service_mutex;
std::unique_ptr<Service> service;

// An empty device gives a null pointer, which report() takes as a camera that is not configured.
std::unique_ptr<camera::CaptureThread> start_camera(const char* which, const std::string& device,
                                                    const camera::Settings& s) {
  if (device.empty()) return nullptr;
  camera::CaptureOptions o;
  o.name = std::string(which) + " (" + device + ")";
  const cv::Size size = s.capture_size;
  // Captures copies of device and size, since the options keep this function after start_camera
  // has returned.
  o.open = [device, size](std::string* why) { return camera::open_device(device, size, why); };
  o.detector.ranges = s.ranges;
  o.geometry = s.geometry;
  o.stale_after = std::chrono::duration_cast<camera::Clock::duration>(
      std::chrono::duration<double>(s.stale_after_s));
  return std::make_unique<camera::CaptureThread>(std::move(o));
}

void replace(std::unique_ptr<Service> next) {
  // Declared outside the locked block, so that the old service outlives the lock and reports go on
  // while its threads end.
  std::unique_ptr<Service> old;
  {
    std::lock_guard<std::mutex> lock(service_mutex);
    old = std::move(service);
    service = std::move(next);
  }
  old.reset();  // joins its threads outside the lock
}

void start(const camera::Settings& s) {
  // The old threads are gone before new ones are made, so two never compete for one device.
  replace(nullptr);
  auto next = std::make_unique<Service>();
  next->front = start_camera("front", s.front, s);
  next->rear = start_camera("rear", s.rear, s);
  replace(std::move(next));
}

void report(bool rear, int* x, int* y, int* ratio) {
  camera::Report r;
  {
    std::lock_guard<std::mutex> lock(service_mutex);
    // This bare pointer holds only under the lock: replace() must take the same lock before it can
    // take the service away.
    camera::CaptureThread* cam = !service ? nullptr
                                 : rear   ? service->rear.get()
                                          : service->front.get();
    if (cam) r = cam->latest();
  }
  *x = r.x;
  *y = r.y;
  *ratio = r.ratio;
}

}  // namespace

extern "C" {

int camera_service_start(const char* path) {
  camera::Settings s;
  std::string error;
  // Read before start() is called, so a file that is refused leaves cameras already running as
  // they are.
  if (path && !camera::read_settings(path, &s, &error)) {
    std::fprintf(stderr, "camera service: %s\n", error.c_str());
    return -1;
  }
  start(s);
  return 0;
}

int camera_service_start_default(void) {
  const std::string path = binbot::settings::first_place("camera.conf");
  if (path.empty()) {
    std::fprintf(stderr, "camera service: no camera.conf, the default settings\n");
    return camera_service_start(nullptr);
  }
  std::fprintf(stderr, "camera service: settings from %s\n", path.c_str());
  return camera_service_start(path.c_str());
}

void camera_service_stop(void) { replace(nullptr); }

void camera_front_report(int* x, int* y, int* ratio) { report(false, x, y, ratio); }
void camera_rear_report(int* x, int* y, int* ratio) { report(true, x, y, ratio); }

}  // extern "C"
