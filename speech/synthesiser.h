/* synthesiser.h -- espeak-ng turning a phrase into sound in memory
 * (synchronous retrieval: no audio device, nothing played).
 *
 * espeak-ng keeps its state process-wide, so one Synthesiser at a time may
 * be open in a process; it is used from one thread at a time. espeak-ng
 * itself starts with the first and stays until the process ends. */
#ifndef BINBOT_SPEECH_SYNTHESISER_H
#define BINBOT_SPEECH_SYNTHESISER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace binbot::speech {

// 16-bit mono samples at rate per second.
struct Audio {
  std::vector<std::int16_t> samples;
  int rate = 0;

  double seconds() const { return rate > 0 ? static_cast<double>(samples.size()) / rate : 0.0; }
};

class Synthesiser {
 public:
  // Starts espeak-ng with the voice named; nullptr and *error (one line)
  // when it cannot start, has no such voice or another one is open.
  static std::unique_ptr<Synthesiser> open(const std::string& voice, std::string* error);
  ~Synthesiser();
  Synthesiser(const Synthesiser&) = delete;
  Synthesiser& operator=(const Synthesiser&) = delete;

  int rate() const { return rate_; }

  // The phrase (UTF-8) as sound; false and *error when espeak-ng fails.
  bool say(const std::string& text, Audio* out, std::string* error);

  // How the voice reads the phrase, in IPA; a reading that switches to
  // another language shows the switch as "(en)" and back as "(ja)".
  std::string phonemes(const std::string& text);

 private:
  explicit Synthesiser(int rate) : rate_(rate) {}
  int rate_;
};

}  // namespace binbot::speech

#endif
