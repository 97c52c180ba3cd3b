/* test_speech_open.cpp -- the voice as a controller opens it (speech.h): its
 * phrase file, where it is found, and what it says on stderr. Every file
 * here names a device that does not exist, so nothing is ever played. */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "speech/speech.h"
#include "tests/settings/scratch.h"
#include "tests/testkit/capture.h"

namespace {

constexpr char kNoDevice[] = "device = binbot_no_such_device\n";

class SpeechOpen : public ::testing::Test {
 protected:
  void TearDown() override { speech_close(); }
  std::string write(const std::string& name, const std::string& text) {
    return scratch_.write(name, text);
  }
  // Calls speech_open with stderr captured into *err.
  static int open(const std::string& path, std::string* err) {
    testkit::FdCapture capture(STDERR_FILENO);
    const int rc = speech_open(path.c_str());
    *err = capture.stop();
    return rc;
  }
  settings_test::ScratchDir scratch_;
};

// The routines go on without a loudspeaker: the open succeeds, speaking
// returns at once, and the first announcement says so in one line.
TEST_F(SpeechOpen, WithoutAnAudioDeviceTheVoiceStillRunsAndSaysSoOnce) {
  std::string err;
  ASSERT_EQ(open(write("speech.conf", kNoDevice), &err), 0);
  EXPECT_EQ(err, "");
  testkit::FdCapture capture(STDERR_FILENO);
  for (int i = 0; i < 1000; ++i) speech_say(i % 2 ? 2 : 5);
  // The voice's thread meets the missing device at its first announcement.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (capture.peek().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  speech_close();
  speech_say(2);  // closed: nothing
  const std::string said = capture.stop();
  EXPECT_EQ(said,
            "speech: audio device binbot_no_such_device: No such file or directory; the "
            "announcements are not heard\n");
}

TEST_F(SpeechOpen, ARefusalIsOneLineAndLeavesTheVoiceClosed) {
  struct Case {
    std::string text;
    std::string line;  // after "speech: "
  };
  const std::string path = (scratch_.path() / "speech.conf").string();
  for (const Case& c :
       {Case{"phrase_2 ごみ\n", "phrase file " + path + ": line 1: expected key = value"},
        Case{std::string(kNoDevice) + "voice = xx-no-such-voice\n",
             "espeak-ng has no voice xx-no-such-voice: "}}) {
    write("speech.conf", c.text);
    std::string err;
    EXPECT_EQ(open(path, &err), -1);
    EXPECT_EQ(err.rfind("speech: " + c.line, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    std::string again;
    EXPECT_EQ(open(write("good.conf", kNoDevice), &again), 0)
        << "closed after a refusal: " << again;
    speech_close();
  }
}

TEST_F(SpeechOpen, ASecondOpenIsRefusedAndAKanjiIsWarnedAbout) {
  std::string err;
  const std::string path = write("speech.conf", std::string(kNoDevice) + "phrase_3 = ふた箱\n");
  ASSERT_EQ(open(path, &err), 0);
  EXPECT_EQ(err,
            "speech: warning: phrase_3 is read partly in another language than the ja voice's (a "
            "kanji in the ja voice is read as \"Chinese letter\": write it in kana)\n");
  EXPECT_EQ(open(path, &err), -1);
  EXPECT_EQ(err, "speech: the voice is open already\n");
}

// The controller's call looks under XDG_CONFIG_HOME first: with a file
// there, nothing beyond it is read.
TEST_F(SpeechOpen, TheDefaultFileIsFoundUnderXdgConfigHomeAndNamed) {
  const std::string path = write("binbot/speech.conf", kNoDevice);
  int rc = -1;
  const std::string err =
      settings_test::under_xdg_config_home(scratch_.path(), [&] { rc = speech_open_default(); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "speech: phrases from " + path + "\n");
}

}  // namespace
