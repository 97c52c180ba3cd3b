/* test_settings_places.cpp -- where a settings file that was not given is
 * looked for, and which of those places is taken. */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "settings/settings_places.h"
#include "tests/settings/scratch.h"

namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// A stand-in environment for places().
Env fake_env;
const char* fake_getenv(const char* name) {
  auto it = fake_env.find(name);
  return it == fake_env.end() ? nullptr : it->second.c_str();
}

struct PlaceCase {
  const char* name;
  Env env;
  std::vector<std::string> paths;
};
std::ostream& operator<<(std::ostream& o, const PlaceCase& c) { return o << c.name; }

class SettingsPlaces : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlaces, TheUsersFolderThenTheSystems) {
  fake_env = GetParam().env;
  EXPECT_EQ(binbot::settings::places("x.conf", fake_getenv), GetParam().paths);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SettingsPlaces,
    ::testing::Values(
        PlaceCase{"XdgConfigHome",
                  {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}},
                  {"/c/binbot/x.conf", "/etc/binbot/x.conf"}},
        PlaceCase{"HomeWhenXdgIsUnset",
                  {{"HOME", "/h"}},
                  {"/h/.config/binbot/x.conf", "/etc/binbot/x.conf"}},
        PlaceCase{"HomeWhenXdgIsEmpty",
                  {{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}},
                  {"/h/.config/binbot/x.conf", "/etc/binbot/x.conf"}},
        // A relative folder would depend on where the program was started.
        PlaceCase{"HomeWhenXdgIsRelative",
                  {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}},
                  {"/h/.config/binbot/x.conf", "/etc/binbot/x.conf"}},
        PlaceCase{"OnlyTheSystemsWithoutAUsableHome", {{"HOME", "h"}}, {"/etc/binbot/x.conf"}},
        PlaceCase{"OnlyTheSystemsWithNoHomeAtAll", {}, {"/etc/binbot/x.conf"}}),
    [](const auto& p) { return std::string(p.param.name); });

class SettingsFirstExisting : public ::testing::Test {
 protected:
  settings_test::ScratchDir scratch_;
  const std::string user_ = (scratch_.path() / "user.conf").string();
  const std::string system_ = (scratch_.path() / "system.conf").string();
};

TEST_F(SettingsFirstExisting, TakesTheFirstThatIsThereAndNoneWhenNoneIs) {
  const std::vector<std::string> paths{user_, system_};
  EXPECT_EQ(binbot::settings::first_existing(paths), "");
  std::ofstream(system_) << "\n";
  EXPECT_EQ(binbot::settings::first_existing(paths), system_);
  std::ofstream(user_) << "\n";
  EXPECT_EQ(binbot::settings::first_existing(paths), user_);
}

// Something at the user's place that is no usable file is found, so that
// reading it fails and says so, rather than the system's file being taken
// as if the user had none.
TEST_F(SettingsFirstExisting, AnUnusableFileAtTheFirstPlaceIsStillTheOneFound) {
  std::ofstream(system_) << "\n";
  for (const auto& make :
       {+[](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
        +[](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; },
        +[](const std::string& p) { return symlink("/nonexistent/x", p.c_str()) == 0; }}) {
    ASSERT_TRUE(make(user_));
    EXPECT_EQ(binbot::settings::first_existing({user_, system_}), user_);
    fs::remove(user_);
  }
}

}  // namespace
