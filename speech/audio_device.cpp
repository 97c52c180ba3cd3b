/* audio_device.cpp -- playback through ALSA.
 *
 * ALSA's configuration prints several lines of its own on stderr when the
 * device named does not exist (no sound card on the board, a USB speaker
 * unplugged); the voice says that in one line of its own instead, so
 * ALSA's error handler is quietened while a device is opened. */
#include "speech/audio_device.h"

#include <alsa/asoundlib.h>

#include <cerrno>

namespace binbot::speech {

struct AudioDevice::Pcm {
  snd_pcm_t* handle = nullptr;
  ~Pcm() {
    if (handle) snd_pcm_close(handle);
  }
};

namespace {

// ALSA's error handler takes a format and its arguments; none is needed.
void quiet(const char*, int, const char*, int, const char*, ...) {}

// A quarter of a second of sound in ALSA's buffer: enough on a loaded board,
// short enough that the end of an announcement is not far behind.
constexpr unsigned kLatencyUs = 250000;

}  // namespace

AudioDevice::AudioDevice(std::unique_ptr<Pcm> pcm) : pcm_(std::move(pcm)) {}
AudioDevice::~AudioDevice() = default;

std::unique_ptr<AudioDevice> AudioDevice::open(const std::string& name, int rate,
                                               std::string* error) {
  auto pcm = std::make_unique<Pcm>();
  const snd_lib_error_handler_t saved = snd_lib_error;
  snd_lib_error_set_handler(quiet);
  int rc = snd_pcm_open(&pcm->handle, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (rc == 0)
    rc = snd_pcm_set_params(pcm->handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                            static_cast<unsigned>(rate), 1, kLatencyUs);
  snd_lib_error_set_handler(saved);
  if (rc < 0) {
    *error = "audio device " + name + ": " + snd_strerror(rc);
    return nullptr;
  }
  return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(pcm)));
}

bool AudioDevice::play(const Audio& audio, std::string* error) {
  snd_pcm_t* h = pcm_->handle;
  const std::int16_t* at = audio.samples.data();
  auto left = static_cast<snd_pcm_uframes_t>(audio.samples.size());
  while (left > 0) {
    snd_pcm_sframes_t n = snd_pcm_writei(h, at, left);
    // An underrun (the board was busy) or a suspend: recover and go on.
    if (n < 0) n = snd_pcm_recover(h, static_cast<int>(n), 1);
    if (n < 0) {
      *error = std::string("audio device: ") + snd_strerror(static_cast<int>(n));
      return false;
    }
    at += n;
    left -= static_cast<snd_pcm_uframes_t>(n);
  }
  // Drained, the device stops; prepared again, it takes the next phrase.
  int rc = snd_pcm_drain(h);
  if (rc == 0) rc = snd_pcm_prepare(h);
  if (rc < 0) {
    *error = std::string("audio device: ") + snd_strerror(rc);
    return false;
  }
  return true;
}

}  // namespace binbot::speech
