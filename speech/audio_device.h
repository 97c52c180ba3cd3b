/* audio_device.h -- the robot's loudspeaker: an ALSA playback device that
 * plays a phrase's sound and returns once it has been heard. */
#ifndef BINBOT_SPEECH_AUDIO_DEVICE_H
#define BINBOT_SPEECH_AUDIO_DEVICE_H

#include <memory>
#include <string>

#include "speech/synthesiser.h"

namespace binbot::speech {

class AudioDevice {
 public:
  // Opens the device (an ALSA name: "default", "plughw:1,0") for 16-bit mono
  // sound at rate; nullptr and *error (one line, naming the device) when
  // there is none. ALSA's own messages on the way are kept off stderr.
  static std::unique_ptr<AudioDevice> open(const std::string& name, int rate, std::string* error);
  ~AudioDevice();
  AudioDevice(const AudioDevice&) = delete;
  AudioDevice& operator=(const AudioDevice&) = delete;

  // Plays the sound and returns once it has been played out; false and
  // *error when the device fails (unplugged, say).
  bool play(const Audio& audio, std::string* error);

 private:
  struct Pcm;
  explicit AudioDevice(std::unique_ptr<Pcm> pcm);
  std::unique_ptr<Pcm> pcm_;
};

}  // namespace binbot::speech

#endif
