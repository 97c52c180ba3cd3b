/* device_output.cpp -- the audio device, or silence of the same length. */
#include "speech/device_output.h"

#include <chrono>
#include <cstdio>

namespace binbot::speech {

void DeviceOutput::play(int, const Audio& audio) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  std::string error;
  if (!open_) open_ = AudioDevice::open(device_, audio.rate, &error);
  // A failed play closes the device, so the next announcement opens it afresh; this one goes on to
  // the silent wait.
  if (open_ && !open_->play(audio, &error)) open_.reset();
  if (open_) return;
  if (!said_) {
    std::fprintf(stderr, "speech: %s; the announcements are not heard\n", error.c_str());
    said_ = true;
  }
  // The predicate also catches a stop() that came after the check at the top; otherwise 44100
  // samples at 22050 a second wait 2 s.
  std::unique_lock lock(mutex_);
  stopped_cv_.wait_for(lock, std::chrono::duration<double>(audio.seconds()),
                       [&] { return stopped_; });
}

void DeviceOutput::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  stopped_cv_.notify_all();
}

}  // namespace binbot::speech
