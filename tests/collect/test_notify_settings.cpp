/* test_notify_settings.cpp -- the notification's settings: the key = value
 * file reader, the timeouts, and which source wins. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>

#include "collect/notify.h"
#include "collect/notify_settings.h"

namespace {

namespace fs = std::filesystem;
using notify_settings::Values;

constexpr const char* kSecret = "Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k";

TEST(NotifySettingsFile, ReadsKeysAndValuesWithTheirBlanksTrimmed) {
  const std::string text =
      "# notification service\r\n"
      "\n"
      "   notify_url=https://push.example/api/notify\r\n"
      "\tnotify_token =  a b=c  \n"
      "notify_ca_file =\n"
      "notify_connect_timeout = 2.5\n"
      "notify_timeout = 20";  // no line end at the end
  Values v;
  std::string error;
  ASSERT_TRUE(notify_settings::parse(text, &v, &error)) << error;
  EXPECT_EQ(v, (Values{{"notify_url", "https://push.example/api/notify"},
                       {"notify_token", "a b=c"},
                       {"notify_ca_file", ""},
                       {"notify_connect_timeout", "2.5"},
                       {"notify_timeout", "20"}}));
}

struct BadFile {
  const char* name;
  std::string text;
  const char* error;
};
std::ostream& operator<<(std::ostream& o, const BadFile& c) { return o << c.name; }

class NotifySettingsBadFile : public ::testing::TestWithParam<BadFile> {};

// The message points at the line but never repeats it: the line may be the
// token itself.
TEST_P(NotifySettingsBadFile, IsRefusedNamingTheLineButNotItsText) {
  Values v{{"notify_url", "kept"}};
  std::string error;
  EXPECT_FALSE(notify_settings::parse(GetParam().text, &v, &error));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(error.find(kSecret), std::string::npos);
  EXPECT_EQ(v, (Values{{"notify_url", "kept"}})) << "a refused file changed the values";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NotifySettingsBadFile,
    ::testing::Values(
        BadFile{"NoEquals", "notify_url = https://a/\n" + std::string(kSecret) + "\n",
                "line 2: expected key = value"},
        BadFile{"UnknownKey", "notify_tokn = " + std::string(kSecret) + "\n",
                "line 1: not a known setting (known: notify_url, notify_token, notify_ca_file, "
                "notify_connect_timeout, notify_timeout)"},
        BadFile{"KeyIsTheToken", std::string(kSecret) + "=\n",
                "line 1: not a known setting (known: notify_url, notify_token, notify_ca_file, "
                "notify_connect_timeout, notify_timeout)"},
        BadFile{"SetTwice",
                "notify_token = " + std::string(kSecret) + "\n# again\nnotify_token = x\n",
                "line 3: notify_token is set twice"},
        BadFile{"BadTimeout", "\nnotify_timeout = 0\n",
                "line 2: notify_timeout must be a number of seconds above 0, at most 3600"}),
    [](const auto& p) { return std::string(p.param.name); });

struct Seconds {
  const char* text;
  long ms;  // 0: refused
};
std::ostream& operator<<(std::ostream& o, const Seconds& c) { return o << '"' << c.text << '"'; }

class NotifySettingsSeconds : public ::testing::TestWithParam<Seconds> {};

TEST_P(NotifySettingsSeconds, AreAboveZeroAndAtMostAnHour) {
  long ms = -1;
  const bool ok = notify_settings::parse_seconds(GetParam().text, &ms);
  if (GetParam().ms) {
    ASSERT_TRUE(ok);
    EXPECT_EQ(ms, GetParam().ms);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(ms, -1);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, NotifySettingsSeconds,
                         ::testing::Values(Seconds{"10", 10000}, Seconds{" 0.5 ", 500},
                                           Seconds{"0.001", 1}, Seconds{"3600", 3600000},
                                           Seconds{"0", 0}, Seconds{"-1", 0}, Seconds{"0.0001", 0},
                                           Seconds{"3600.5", 0}, Seconds{"", 0}, Seconds{"10s", 0},
                                           Seconds{"nan", 0}, Seconds{"inf", 0},
                                           Seconds{"1e400", 0}));

// A stand-in environment for resolve().
std::map<std::string, std::string> fake_env;
const char* fake_getenv(const char* name) {
  auto it = fake_env.find(name);
  return it == fake_env.end() ? nullptr : it->second.c_str();
}

class NotifySettingsResolve : public ::testing::Test {
 protected:
  void SetUp() override { fake_env.clear(); }
};

TEST_F(NotifySettingsResolve, DefaultsWhenNothingIsSet) {
  const notify_settings::Settings s = notify_settings::resolve({}, fake_getenv);
  EXPECT_EQ(s.url, "");
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.ca_file, "");
  EXPECT_EQ(s.connect_timeout_ms, 10000);
  EXPECT_EQ(s.timeout_ms, 30000);
  EXPECT_EQ(s.problem, "");
}

TEST_F(NotifySettingsResolve, EnvironmentWinsEvenWhenEmptyAndTheFileFillsTheRest) {
  const Values file{{"notify_url", "https://file/api/notify"},
                    {"notify_token", "file-token"},
                    {"notify_ca_file", "/file/ca.pem"},
                    {"notify_connect_timeout", "3"},
                    {"notify_timeout", "4"}};
  fake_env = {{"BINBOT_NOTIFY_TOKEN", ""}, {"BINBOT_NOTIFY_TIMEOUT", "7.5"}};
  const notify_settings::Settings s = notify_settings::resolve(file, fake_getenv);
  EXPECT_EQ(s.url, "https://file/api/notify");
  EXPECT_EQ(s.token, "");
  EXPECT_EQ(s.ca_file, "/file/ca.pem");
  EXPECT_EQ(s.connect_timeout_ms, 3000);
  EXPECT_EQ(s.timeout_ms, 7500);
  EXPECT_EQ(s.problem, "");
}

TEST_F(NotifySettingsResolve, AnUnusableTimeoutIsAProblemNamingItsSource) {
  fake_env = {{"BINBOT_NOTIFY_TIMEOUT", "soon"}};
  EXPECT_EQ(notify_settings::resolve({}, fake_getenv).problem,
            "BINBOT_NOTIFY_TIMEOUT must be a number of seconds above 0, at most 3600");
  fake_env.clear();
  EXPECT_EQ(notify_settings::resolve({{"notify_connect_timeout", "-2"}}, fake_getenv).problem,
            "notify_connect_timeout must be a number of seconds above 0, at most 3600");
}

// notify_load_config: what binbot-sim --config calls.
class NotifyLoadConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "binbot-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    notify_load_config(nullptr);
    fs::remove_all(dir_);
  }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p.string();
  }
  // Calls it with stderr captured into *err.
  static int load(const char* path, std::string* err) {
    std::fflush(stderr);
    char tmp[] = "/tmp/binbot-stderr-XXXXXX";
    const int fd = mkstemp(tmp);
    unlink(tmp);
    const int saved = dup(2);
    dup2(fd, 2);
    const int rc = notify_load_config(path);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    err->clear();
    char buf[512];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) err->append(buf, static_cast<size_t>(n));
    close(fd);
    return rc;
  }
  fs::path dir_;
};

TEST_F(NotifyLoadConfig, ALaterFileReplacesTheEarlierAndNullForgets) {
  std::string err;
  ASSERT_EQ(load(write("a.conf", "notify_url = https://a/\nnotify_token = ta\n").c_str(), &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(notify_settings::loaded_file(),
            (Values{{"notify_url", "https://a/"}, {"notify_token", "ta"}}));
  ASSERT_EQ(load(write("b.conf", "notify_url = https://b/\n").c_str(), &err), 0);
  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://b/"}}));
  ASSERT_EQ(load(nullptr, &err), 0);
  EXPECT_TRUE(notify_settings::loaded_file().empty());
}

TEST_F(NotifyLoadConfig, AFileThatCannotBeUsedSaysSoInOneLineAndKeepsTheOldValues) {
  std::string err;
  ASSERT_EQ(load(write("good.conf", "notify_url = https://a/\n").c_str(), &err), 0);

  const std::string bad = write("bad.conf", "notify_token " + std::string(kSecret) + "\n");
  EXPECT_EQ(load(bad.c_str(), &err), -1);
  EXPECT_EQ(err, "notify: settings file " + bad + ": line 1: expected key = value\n");

  const std::string missing = (dir_ / "missing.conf").string();
  EXPECT_EQ(load(missing.c_str(), &err), -1);
  EXPECT_EQ(err, "notify: settings file " + missing + ": No such file or directory\n");

  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://a/"}}));
}

}  // namespace
