/* test_phrases.cpp -- the phrase table: its Japanese defaults, and a phrase
 * file that replaces some of them. */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "speech/phrases.h"
#include "tests/settings/scratch.h"

namespace {

using binbot::speech::Phrases;

// The code points of a UTF-8 text (the defaults are valid UTF-8).
std::u32string code_points(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0x7f >> n);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
    out += cp;
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// The ja voice reads kana; for a kanji it says "Chinese letter" in English.
TEST(SpeechPhrases, TheDefaultsAreJapaneseInKanaForEveryCode) {
  const Phrases p = binbot::speech::default_phrases();
  EXPECT_EQ(p.voice, "ja");
  EXPECT_EQ(p.device, "default");
  for (int code = binbot::speech::kFirstCode; code <= binbot::speech::kLastCode; ++code) {
    ASSERT_NE(p.phrase(code), nullptr) << code;
    const std::u32string text = code_points(*p.phrase(code));
    EXPECT_FALSE(text.empty()) << code;
    for (const char32_t c : text) {
      const bool kana = c >= 0x3041 && c <= 0x30ff;  // hiragana, katakana
      const bool blank_or_stop = c == U' ' || c == U'、' || c == U'。';
      EXPECT_TRUE(kana || blank_or_stop)
          << "code " << code << ": U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(p.phrase(0), nullptr);
  EXPECT_EQ(p.phrase(6), nullptr);
  EXPECT_EQ(p.phrase(-2), nullptr);
}

class SpeechPhraseFile : public ::testing::Test {
 protected:
  std::string write(const std::string& text) { return scratch_.write("speech.conf", text); }
  settings_test::ScratchDir scratch_;
};

TEST_F(SpeechPhraseFile, ReplacesWhatItSetsAndKeepsTheRest) {
  const std::string path = write(
      "# an English robot\nvoice = en-gb\ndevice = plughw:CARD=Speaker,DEV=0\n"
      "phrase_2 = Rubbish in, please.\nphrase_5 =\n");
  Phrases p = binbot::speech::default_phrases();
  std::string error;
  ASSERT_TRUE(binbot::speech::load_phrases(path.c_str(), &p, &error)) << error;
  const Phrases d = binbot::speech::default_phrases();
  EXPECT_EQ(p.voice, "en-gb");
  EXPECT_EQ(p.device, "plughw:CARD=Speaker,DEV=0");
  EXPECT_EQ(*p.phrase(2), "Rubbish in, please.");
  EXPECT_EQ(*p.phrase(5), "") << "an empty phrase silences its announcement";
  for (int code : {1, 3, 4}) EXPECT_EQ(*p.phrase(code), *d.phrase(code)) << code;
}

// The sample shows the defaults as they are: loaded, it changes nothing.
TEST(SpeechPhraseSample, LoadsAndHoldsTheDefaults) {
  Phrases p{"", "", {}};
  std::string error;
  ASSERT_TRUE(binbot::speech::load_phrases(SPEECH_SAMPLE_CONFIG, &p, &error)) << error;
  const Phrases d = binbot::speech::default_phrases();
  EXPECT_EQ(p.voice, d.voice);
  EXPECT_EQ(p.device, d.device);
  EXPECT_EQ(p.text, d.text);
}

struct BadPhraseFile {
  const char* name;
  const char* text;
  const char* error;  // after "PATH: "
};
std::ostream& operator<<(std::ostream& o, const BadPhraseFile& c) { return o << c.name; }

class SpeechBadPhraseFile : public SpeechPhraseFile,
                            public ::testing::WithParamInterface<BadPhraseFile> {};

// A refused file leaves the phrases as they were.
TEST_P(SpeechBadPhraseFile, IsRefusedAndChangesNothing) {
  const std::string path = write(GetParam().text);
  Phrases p = binbot::speech::default_phrases();
  std::string error;
  EXPECT_FALSE(binbot::speech::load_phrases(path.c_str(), &p, &error));
  EXPECT_EQ(error, path + ": " + GetParam().error);
  const Phrases d = binbot::speech::default_phrases();
  EXPECT_EQ(p.voice, d.voice);
  EXPECT_EQ(p.device, d.device);
  EXPECT_EQ(p.text, d.text);
}

// A device name with a slash or a quote could name ALSA's file plugin and
// a path to write to; a voice name with one, a file outside espeak-ng's.
INSTANTIATE_TEST_SUITE_P(
    Files, SpeechBadPhraseFile,
    ::testing::Values(BadPhraseFile{"DeviceWithAPath", "phrase_1 = a\ndevice = file:/tmp/x\n",
                                    "line 2: device may hold only letters, digits and _-+.:,="},
                      BadPhraseFile{"DeviceWithAQuote", "device = file:'x'\n",
                                    "line 1: device may hold only letters, digits and _-+.:,="},
                      BadPhraseFile{"VoiceWithAPath", "voice = ../../etc/x\n",
                                    "line 1: voice may hold only letters, digits and _-+.:,="},
                      BadPhraseFile{"EmptyVoice", "voice =\n", "line 1: voice must not be empty"},
                      BadPhraseFile{
                          "CodeOutsideTheTable", "phrase_6 = x\n",
                          "line 1: not a known setting (known: voice, device, phrase_1, phrase_2, "
                          "phrase_3, phrase_4, phrase_5)"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
