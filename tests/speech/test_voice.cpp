/* test_voice.cpp -- the robot's voice with espeak-ng making each sound in
 * memory: the default phrases as sound, the voice's thread on the queue
 * model against a virtual clock, and the audio device that is not there.
 * No test plays a sound on a real device. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/device_output.h"
#include "speech/phrases.h"
#include "speech/synthesiser.h"
#include "speech/voice.h"
#include "tests/testkit/capture.h"

namespace {

using binbot::speech::Audio;
using binbot::speech::Synthesiser;
using binbot::speech::Voice;

std::map<int, Audio> default_sounds() {
  std::string error;
  auto synth = Synthesiser::open("ja", &error);
  EXPECT_NE(synth, nullptr) << error;
  std::map<int, Audio> sounds;
  if (synth) {
    EXPECT_TRUE(
        binbot::speech::make_sounds(*synth, binbot::speech::default_phrases(), &sounds, &error))
        << error;
  }
  return sounds;
}

// From the first to the last sample above -30 dBFS: the part a person
// hears, in seconds.
double audible_seconds(const Audio& a) {
  constexpr int kLoud = 1036;
  std::size_t first = a.samples.size(), last = 0;
  for (std::size_t i = 0; i < a.samples.size(); ++i) {
    if (std::abs(a.samples[i]) > kLoud) {
      if (first == a.samples.size()) first = i;
      last = i;
    }
  }
  return first < a.samples.size() ? static_cast<double>(last - first + 1) / a.rate : 0.0;
}

TEST(SpeechSounds, EveryCodeIsHeardForBetweenAThirdOfASecondAndFive) {
  const std::map<int, Audio> sounds = default_sounds();
  for (int code = binbot::speech::kFirstCode; code <= binbot::speech::kLastCode; ++code) {
    ASSERT_EQ(sounds.count(code), 1u) << code;
    const Audio& a = sounds.at(code);
    EXPECT_GT(a.rate, 0);
    EXPECT_GE(a.seconds(), 0.3) << code;
    EXPECT_LE(a.seconds(), 5.0) << code;
    EXPECT_GE(audible_seconds(a), 0.3) << "code " << code << " is (nearly) silent";
  }
}

// espeak-ng's ja voice switches to English for what it cannot read
// ("Chinese letter" for a kanji), and its phonemes show the switch.
TEST(SpeechSounds, TheDefaultsAreReadInJapaneseThroughout) {
  std::string error;
  auto synth = Synthesiser::open("ja", &error);
  ASSERT_NE(synth, nullptr) << error;
  ASSERT_NE(synth->phonemes("ごみ箱").find("(en)"), std::string::npos)
      << "a kanji no longer shows as a switch: " << synth->phonemes("ごみ箱");
  const binbot::speech::Phrases p = binbot::speech::default_phrases();
  for (int code = binbot::speech::kFirstCode; code <= binbot::speech::kLastCode; ++code) {
    const std::string ph = synth->phonemes(*p.phrase(code));
    EXPECT_FALSE(ph.empty()) << code;
    EXPECT_EQ(ph.find('('), std::string::npos) << "code " << code << ": " << ph;
  }
}

TEST(SpeechSynthesiser, AnUnknownVoiceOrASecondOneIsRefusedInOneLine) {
  std::string error;
  EXPECT_EQ(Synthesiser::open("xx-no-such-voice", &error), nullptr);
  EXPECT_EQ(error.rfind("espeak-ng has no voice xx-no-such-voice: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);

  auto first = Synthesiser::open("ja", &error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_EQ(Synthesiser::open("ja", &error), nullptr);
  EXPECT_EQ(error, "espeak-ng is in use by another voice of this program");
  first.reset();
  EXPECT_NE(Synthesiser::open("ja", &error), nullptr) << "closed, espeak-ng can start again";
}

// A virtual clock that the test moves, and an output that takes each
// sound's length on it: an announcement is being spoken until the clock
// has passed its end.
struct Stage {
  std::mutex mutex;
  std::condition_variable changed;
  std::int64_t now_us = 0;
  struct Play {
    int code;
    std::int64_t at_us;
  };
  std::vector<Play> plays;
  bool stopped = false;

  void advance(std::int64_t us) {
    {
      std::lock_guard lock(mutex);
      now_us += us;
    }
    changed.notify_all();
  }
  // Waits (in real time, bounded) until n plays have begun.
  bool wait_for_plays(std::size_t n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return plays.size() >= n; });
  }
  std::vector<int> codes() {
    std::lock_guard lock(mutex);
    std::vector<int> out;
    for (const Play& p : plays) out.push_back(p.code);
    return out;
  }
};

class ClockedOutput : public Voice::Output {
 public:
  explicit ClockedOutput(std::shared_ptr<Stage> stage) : stage_(std::move(stage)) {}
  void play(int code, const Audio& audio) override {
    std::unique_lock lock(stage_->mutex);
    const std::int64_t end = stage_->now_us + static_cast<std::int64_t>(audio.seconds() * 1e6);
    stage_->plays.push_back({code, stage_->now_us});
    stage_->changed.notify_all();
    stage_->changed.wait(lock, [&] { return stage_->now_us >= end || stage_->stopped; });
  }
  void stop() override {
    {
      std::lock_guard lock(stage_->mutex);
      stage_->stopped = true;
    }
    stage_->changed.notify_all();
  }

 private:
  std::shared_ptr<Stage> stage_;
};

class SpeechVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    sounds_ = default_sounds();
    ASSERT_EQ(sounds_.size(), 5u);
  }
  std::int64_t length_us(int code) {
    return static_cast<std::int64_t>(sounds_.at(code).seconds() * 1e6);
  }
  std::map<int, Audio> sounds_;
  std::shared_ptr<Stage> stage_ = std::make_shared<Stage>();
};

// The waiting loop at a target asks for announcement 2 every 100 us. The
// voice's output holds the first one for its whole length on the virtual
// clock, and that clock moves only between the calls: a speak that waited
// for the voice would never return.
TEST_F(SpeechVoice, ABurstOfTenThousandCallsInOneVirtualSecondIsOneAnnouncement) {
  ASSERT_GT(length_us(2), 1'000'000) << "announcement 2 lasts a second at least, or two would "
                                        "rightly be heard in a second";
  Voice voice(sounds_, std::make_unique<ClockedOutput>(stage_));
  for (int i = 0; i < 10'000; ++i) {
    voice.speak(2);
    stage_->advance(100);
  }
  ASSERT_TRUE(stage_->wait_for_plays(1));
  stage_->advance(60'000'000);  // long past its end: nothing else to say
  voice.close();
  EXPECT_EQ(stage_->codes(), std::vector<int>{2});
}

TEST_F(SpeechVoice, OneWaitsTheNewestCodeAndItFollowsWhenTheSoundHasEnded) {
  Voice voice(sounds_, std::make_unique<ClockedOutput>(stage_));
  voice.speak(2);
  ASSERT_TRUE(stage_->wait_for_plays(1));
  for (int code : {5, 3, 2, 3}) voice.speak(code);
  stage_->advance(length_us(2));
  ASSERT_TRUE(stage_->wait_for_plays(2));
  stage_->advance(length_us(3));
  // Asked for once 3's sound has ended (or while the voice sees it end):
  // spoken next, nothing else waiting.
  voice.speak(4);
  ASSERT_TRUE(stage_->wait_for_plays(3));
  voice.close();
  EXPECT_EQ(stage_->codes(), (std::vector<int>{2, 3, 4}));
  std::lock_guard lock(stage_->mutex);
  EXPECT_EQ(stage_->plays[1].at_us, length_us(2)) << "3 began before 2 had been heard out";
}

TEST_F(SpeechVoice, ACodeWithoutAPhraseIsSaidOnceOnStderrAndNotSpoken) {
  sounds_.at(4).samples.clear();  // silenced by a phrase file
  testkit::FdCapture err(STDERR_FILENO);
  {
    Voice voice(sounds_, std::make_unique<ClockedOutput>(stage_));
    for (int code : {9, 0, 9, 4, 9}) voice.speak(code);
    voice.speak(1);
    ASSERT_TRUE(stage_->wait_for_plays(1));
  }
  EXPECT_EQ(err.stop(),
            "speech: announcement 9 has no phrase; not spoken\n"
            "speech: announcement 0 has no phrase; not spoken\n");
  EXPECT_EQ(stage_->codes(), std::vector<int>{1});
}

TEST_F(SpeechVoice, CloseDropsWhatWaitsAndLaterCalls) {
  Voice voice(sounds_, std::make_unique<ClockedOutput>(stage_));
  voice.speak(2);
  ASSERT_TRUE(stage_->wait_for_plays(1));
  voice.speak(5);
  voice.close();  // ends 2 early through the output's stop
  voice.speak(3);
  EXPECT_EQ(stage_->codes(), std::vector<int>{2});
}

// The real output with a device that is not there (as on a board without a
// sound card): one line, the first time; each sound's length in silence.
TEST(SpeechDeviceOutput, AMissingDeviceIsOneLineOnceAndTakesTheSoundsTime) {
  binbot::speech::DeviceOutput out("binbot_no_such_device");
  Audio a;
  a.rate = 22050;
  a.samples.assign(a.rate / 20, 1000);  // 50 ms
  testkit::FdCapture err(STDERR_FILENO);
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) out.play(1, a);
  const auto took = std::chrono::steady_clock::now() - t0;
  const std::string said = err.stop();
  EXPECT_EQ(said.rfind("speech: audio device binbot_no_such_device: ", 0), 0u) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  EXPECT_NE(said.find("; the announcements are not heard\n"), std::string::npos) << said;
  EXPECT_GE(took, std::chrono::milliseconds(150)) << "a silent announcement took no time";
}

TEST(SpeechDeviceOutput, StopEndsASilentAnnouncementAtOnce) {
  binbot::speech::DeviceOutput out("binbot_no_such_device");
  Audio a;
  a.rate = 22050;
  a.samples.assign(static_cast<std::size_t>(a.rate) * 60, 1000);  // a minute
  testkit::FdCapture err(STDERR_FILENO);
  const auto t0 = std::chrono::steady_clock::now();
  std::thread player([&] { out.play(1, a); });
  out.stop();
  player.join();
  out.play(1, a);  // after a stop: at once
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
}

}  // namespace
