/* device_output.h -- the voice's output on the robot: the audio device, or
 * silence when there is none.
 *
 * A board without a sound card, or a speaker unplugged, is no failure of
 * the robot: it gives one line on stderr, the first time, and each
 * announcement then takes its time in silence, so the voice keeps the pace
 * it would have. The device is tried again at each announcement: a speaker
 * plugged in later is heard from its next announcement on. */
#ifndef BINBOT_SPEECH_DEVICE_OUTPUT_H
#define BINBOT_SPEECH_DEVICE_OUTPUT_H

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "speech/audio_device.h"
#include "speech/voice.h"

namespace binbot::speech {

class DeviceOutput : public Voice::Output {
 public:
  explicit DeviceOutput(std::string device) : device_(std::move(device)) {}
  void play(int code, const Audio& audio) override;
  // Ends a silent wait at once; a sound being played is heard to its end.
  void stop() override;

 private:
  const std::string device_;
  std::unique_ptr<AudioDevice> open_;
  bool said_ = false;  // the line on a missing or failing device was given
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

}  // namespace binbot::speech

#endif
