/* test_settings_file.cpp -- the settings reader with a user's own keys: a
 * check that refuses a value, a secret key that makes a readable file worth
 * a warning, the keys a refusal lists. The files it will not open (FIFOs,
 * devices, files too large) are tried through the notification's settings,
 * the reader's first user (tests/collect/test_notify_settings.cpp). */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "settings/settings_file.h"
#include "tests/settings/scratch.h"

namespace {

using binbot::settings::Key;
using binbot::settings::Values;

std::string volume_check(std::string_view value) {
  return value == "loud" || value == "soft" ? std::string() : "must be loud or soft";
}

// Keys of an imagined user: one checked, one secret, one free.
constexpr Key kKeys[] = {{"volume", volume_check}, {"password", nullptr, true}, {"greeting"}};

struct ParseCase {
  const char* name;
  std::string text;
  const char* error;  // nullptr: read
  Values values;
};
std::ostream& operator<<(std::ostream& o, const ParseCase& c) { return o << c.name; }

class SettingsParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(SettingsParse, TakesTheKeysItIsGivenAndTheirChecks) {
  const Values before{{"greeting", "kept"}};
  Values v = before;
  std::string error;
  const bool ok = binbot::settings::parse(GetParam().text, kKeys, &v, &error);
  if (GetParam().error) {
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, GetParam().error);
    EXPECT_EQ(v, before) << "a refused text changed the values";
  } else {
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(v, GetParam().values);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SettingsParse,
    ::testing::Values(
        ParseCase{"EachKeyOnce", "volume = soft\npassword=p w\n\n# hi\n greeting = =a= \n", nullptr,
                  Values{{"volume", "soft"}, {"password", "p w"}, {"greeting", "=a="}}},
        ParseCase{"NoLinesAtAll", "# nothing set\n\n", nullptr, Values{}},
        ParseCase{"CheckRefuses", "greeting = hi\nvolume = medium\n",
                  "line 2: volume must be loud or soft", Values{}},
        // A key the check knows nothing of is not checked by it.
        ParseCase{"UncheckedKeyTakesAnything", "greeting = medium\n", nullptr,
                  Values{{"greeting", "medium"}}},
        ParseCase{"UnknownKeyListsTheGivenOnes", "volum = loud\n",
                  "line 1: not a known setting (known: volume, password, greeting)", Values{}},
        ParseCase{"SetTwice", "greeting = a\ngreeting = a\n", "line 2: greeting is set twice",
                  Values{}},
        ParseCase{"ControlCharacter", "greeting = a\x1b[2J\n", "line 1: holds a control character",
                  Values{}},
        ParseCase{"NoEquals", "\n\ngreeting\n", "line 3: expected key = value", Values{}}),
    [](const auto& p) { return std::string(p.param.name); });

class SettingsReadFile : public ::testing::Test {
 protected:
  std::string write(const std::string& text, mode_t mode) {
    return scratch_.write("user.conf", text, mode);
  }
  settings_test::ScratchDir scratch_;
};

// Any key marked secret warns, not one the reader knows by name; the
// warning names the key, and the value never appears.
TEST_F(SettingsReadFile, ASecretKeyInAFileOthersCanReadIsWarnedAbout) {
  struct Case {
    std::string text;
    mode_t mode;
    bool warns;
  };
  for (const Case& c :
       {Case{"password = s3cr3t\n", 0644, true}, Case{"password = s3cr3t\n", 0600, false},
        Case{"password =\n", 0644, false}, Case{"greeting = s3cr3t\n", 0644, false}}) {
    const std::string path = write(c.text, c.mode);
    Values v;
    std::string error, warning = "stale";
    ASSERT_TRUE(binbot::settings::read_file(path.c_str(), kKeys, &v, &error, &warning)) << error;
    EXPECT_EQ(warning, c.warns ? path +
                                     " holds password and can be read by others than its owner "
                                     "(chmod 600 it)"
                               : "")
        << c.text << " mode " << std::oct << c.mode;
  }
}

TEST_F(SettingsReadFile, ARefusalStartsWithThePath) {
  const std::string path = write("volume = 11\n", 0600);
  Values v;
  std::string error, warning;
  EXPECT_FALSE(binbot::settings::read_file(path.c_str(), kKeys, &v, &error, &warning));
  EXPECT_EQ(error, path + ": line 1: volume must be loud or soft");
}

}  // namespace
