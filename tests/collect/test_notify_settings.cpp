/* test_notify_settings.cpp -- the notification's settings: the key = value
 * file reader and what it will open, the timeouts, the characters a URL or a
 * token may not hold, and which source wins. The test's own fstat can give
 * a file a size that is not what reading it gives, as a file in /proc or a
 * growing file does. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "collect/notify_settings_internal.h"
#include "tests/settings/scratch.h"
#include "tests/testkit/capture.h"

namespace {

// The file whose size fstat misreports, and the size it gives for it.
struct MisreportedSize {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
};
MisreportedSize g_misreported;

}  // namespace

// Defined in the program, this comes before libc's for every caller; every
// file but the chosen one keeps its true size.
extern "C" int fstat(int fd, struct stat* st) noexcept {
  const int rc = fstatat(fd, "", st, AT_EMPTY_PATH);
  if (rc == 0 && g_misreported.ino != 0 && st->st_ino == g_misreported.ino &&
      st->st_dev == g_misreported.dev)
    st->st_size = g_misreported.size;
  return rc;
}

namespace {

namespace fs = std::filesystem;
using notify_settings::Values;

constexpr const char* kSecret = "Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k";

// The text with the secret blanked out: what a failure message may show.
std::string redact(std::string text) {
  const std::string secret = kSecret;
  for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
    text.replace(at, secret.size(), "<secret>");
  return text;
}

TEST(NotifySettingsFile, ReadsKeysAndValuesWithTheirBlanksTrimmed) {
  const std::string text =
      "# notification service\r\n"
      "\n"
      "   notify_url=https://push.example/api/notify\r\n"
      "\tnotify_token =  a b=c\td  \n"
      "notify_ca_file =\n"
      "notify_connect_timeout = 2.5\n"
      "notify_timeout = 20";  // no line end at the end
  Values v;
  std::string error;
  ASSERT_TRUE(notify_settings::parse(text, &v, &error)) << error;
  EXPECT_EQ(v, (Values{{"notify_url", "https://push.example/api/notify"},
                       {"notify_token", "a b=c\td"},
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
  EXPECT_EQ(redact(error), GetParam().error);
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
                "line 2: notify_timeout must be a number of seconds above 0, at most 3600"},
        // A NUL would cut the value short where it is used; the others could
        // split the header it goes into.
        BadFile{"NulInsideAValue",
                "notify_url = https://a/\nnotify_token = " + std::string(kSecret) +
                    std::string(1, '\0') + "tail\n",
                "line 2: holds a control character"},
        BadFile{"CrInsideAValue", "notify_token = " + std::string(kSecret) + "\rX-Injected: 1\n",
                "line 1: holds a control character"},
        BadFile{"EscInsideAValue", "notify_url = https://a/\x1b[2J\n",
                "line 1: holds a control character"},
        BadFile{"DelInsideAKey", "notify_\x7furl = https://a/\n",
                "line 1: holds a control character"}),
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

// Boundary characters, as a URL's and a token's value from either source.
struct CharCase {
  unsigned char c;
  bool refused;
};
std::ostream& operator<<(std::ostream& o, const CharCase& c) {
  return o << "0x" << std::hex << static_cast<int>(c.c);
}

class NotifySettingsChar : public NotifySettingsResolve,
                           public ::testing::WithParamInterface<CharCase> {};

TEST_P(NotifySettingsChar, InAUrlOrATokenIsRefusedNamingTheSourceOnly) {
  const char c = static_cast<char>(GetParam().c);
  const std::string value = std::string(kSecret) + c + "X";
  for (const notify_settings::Key& key : {notify_settings::kUrl, notify_settings::kToken}) {
    for (const bool from_env : {false, true}) {
      if (from_env && c == '\0') continue;  // no environment variable holds one
      SCOPED_TRACE(std::string(key.file_key) +
                   (from_env ? " from the environment" : " from the file"));
      fake_env.clear();
      Values file;
      if (from_env)
        fake_env[key.env_name] = value;
      else
        file[key.file_key] = value;
      const notify_settings::Settings s = notify_settings::resolve(file, fake_getenv);
      const std::string& got = key.file_key == notify_settings::kUrl.file_key ? s.url : s.token;
      EXPECT_TRUE(got == value) << "the value was changed";
      const std::string source = from_env ? key.env_name : key.file_key;
      EXPECT_EQ(redact(s.problem), GetParam().refused ? source + " holds a control character" : "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chars, NotifySettingsChar,
                         ::testing::Values(CharCase{0x00, true}, CharCase{0x01, true},
                                           CharCase{0x08, true}, CharCase{0x09, false},
                                           CharCase{0x0a, true}, CharCase{0x0d, true},
                                           CharCase{0x1f, true}, CharCase{0x20, false},
                                           CharCase{0x7e, false}, CharCase{0x7f, true},
                                           CharCase{0x80, false}, CharCase{0xff, false}));

// notify_load_config: what binbot-sim --config calls.
class NotifyLoadConfig : public ::testing::Test {
 protected:
  void TearDown() override { notify_load_config(nullptr); }
  // A file of that text, readable by its owner alone unless mode says else.
  std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
    return scratch_.write(name, text, mode);
  }
  // Calls it with stderr captured into *err.
  static int load(const char* path, std::string* err) {
    testkit::FdCapture capture(STDERR_FILENO);
    const int rc = notify_load_config(path);
    *err = capture.stop();
    return rc;
  }
  settings_test::ScratchDir scratch_;
  const fs::path& dir_ = scratch_.path();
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
  EXPECT_EQ(redact(err), "notify: settings file " + bad + ": line 1: expected key = value\n");

  const std::string missing = (dir_ / "missing.conf").string();
  EXPECT_EQ(load(missing.c_str(), &err), -1);
  EXPECT_EQ(err, "notify: settings file " + missing + ": No such file or directory\n");

  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://a/"}}));
}

// Anything but a regular file of at most 64 KiB is refused at once: nothing
// blocks on it, grows without bound, or reads as an empty file.
struct PathCase {
  const char* name;
  std::function<std::string(const fs::path& dir)> make;  // the path to load
  const char* why;
};
std::ostream& operator<<(std::ostream& o, const PathCase& c) { return o << c.name; }

class NotifyLoadConfigPath : public NotifyLoadConfig,
                             public ::testing::WithParamInterface<PathCase> {};

TEST_P(NotifyLoadConfigPath, IsRefusedInOneLineWithoutWaiting) {
  std::string err;
  ASSERT_EQ(load(write("good.conf", "notify_url = https://a/\n").c_str(), &err), 0);
  const std::string path = GetParam().make(dir_);
  ASSERT_FALSE(path.empty());
  alarm(10);  // a load that blocks ends the test program here
  const int rc = load(path.c_str(), &err);
  alarm(0);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(err, "notify: settings file " + path + ": " + GetParam().why + "\n");
  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://a/"}}));
}

std::string fifo(const fs::path& dir) {
  const std::string p = (dir / "fifo.conf").string();
  return mkfifo(p.c_str(), 0600) == 0 ? p : "";
}

// n bytes of comment lines, the last one ending the file.
std::string comments(std::size_t n) {
  std::string text;
  while (text.size() + 128 <= n) text += "#" + std::string(62, '-') + "\n";
  text += "#" + std::string(n - text.size() - 2, '-') + "\n";
  return text;
}

std::string sized(const fs::path& dir, std::size_t n) {
  const fs::path p = dir / "large.conf";
  std::ofstream(p, std::ios::binary) << comments(n);
  return fs::file_size(p) == n ? p.string() : "";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NotifyLoadConfigPath,
    ::testing::Values(PathCase{"FifoWithNoWriter", fifo, "not a regular file"},
                      PathCase{"Directory", [](const fs::path& dir) { return dir.string(); },
                               "not a regular file"},
                      PathCase{"DevZero", [](const fs::path&) { return std::string("/dev/zero"); },
                               "not a regular file"},
                      PathCase{"DevNull", [](const fs::path&) { return std::string("/dev/null"); },
                               "not a regular file"},
                      PathCase{"ProcSelfMem",
                               [](const fs::path&) { return std::string("/proc/self/mem"); },
                               "cannot be read: Input/output error"},
                      PathCase{"OneByteOver64KiB",
                               [](const fs::path& dir) { return sized(dir, 64 * 1024 + 1); },
                               "larger than 64 KiB"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyLoadConfig, AFileOfExactly64KiBIsRead) {
  const std::string tail = "notify_url = https://a/\n";
  const std::string text = comments(64 * 1024 - tail.size()) + tail;
  ASSERT_EQ(text.size(), 64u * 1024u);
  std::string err;
  EXPECT_EQ(load(write("limit.conf", text).c_str(), &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://a/"}}));
}

// The size fstat gives is no bound on what reading gives: a file in /proc
// gives 0, a file that grew after the check gives what it held then. What
// was read decides, and a file found too large is refused whole rather
// than used up to the bound.
struct MisreportedCase {
  const char* name;
  off_t reported;
  std::string text;
  const char* why;  // nullptr: the file is used
  Values values;    // loaded afterwards
};
std::ostream& operator<<(std::ostream& o, const MisreportedCase& c) { return o << c.name; }

class NotifyLoadConfigMisreported : public NotifyLoadConfig,
                                    public ::testing::WithParamInterface<MisreportedCase> {
 protected:
  void TearDown() override {
    g_misreported = {};
    NotifyLoadConfig::TearDown();
  }
};

TEST_P(NotifyLoadConfigMisreported, WhatIsReadDecides) {
  const MisreportedCase& c = GetParam();
  std::string err;
  ASSERT_EQ(load(write("good.conf", "notify_url = https://a/\n").c_str(), &err), 0);
  const std::string path = write("misreported.conf", c.text);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  g_misreported = {st.st_dev, st.st_ino, c.reported};
  // The reader sees the size the test gives, or the case shows nothing.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat seen;
  ASSERT_EQ(fstat(fd, &seen), 0);
  close(fd);
  ASSERT_EQ(seen.st_size, c.reported);

  const int rc = load(path.c_str(), &err);
  if (c.why) {
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(err, "notify: settings file " + path + ": " + c.why + "\n");
  } else {
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(err, "");
  }
  EXPECT_EQ(notify_settings::loaded_file(), c.values);
}

// Settings within the first 64 KiB, more of them after.
std::string over_the_bound() {
  const std::string head = "notify_url = https://cut/\n";
  const std::string tail = "notify_token = t\n";
  return head + comments(64 * 1024 - head.size()) + tail;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, NotifyLoadConfigMisreported,
    ::testing::Values(MisreportedCase{"ProcLikeOverTheBound", 0, over_the_bound(),
                                      "larger than 64 KiB", Values{{"notify_url", "https://a/"}}},
                      MisreportedCase{"GrownPastTheBound", 64 * 1024, over_the_bound(),
                                      "larger than 64 KiB", Values{{"notify_url", "https://a/"}}},
                      MisreportedCase{"ProcLikeWithinTheBound", 0, "notify_url = https://p/\n",
                                      nullptr, Values{{"notify_url", "https://p/"}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Like ssh with a key: a token others can read is worth a warning, not a
// refusal (the file is still used).
struct ModeCase {
  const char* name;
  mode_t mode;
  std::string token_line;
  bool warns;
};
std::ostream& operator<<(std::ostream& o, const ModeCase& c) { return o << c.name; }

class NotifyLoadConfigMode : public NotifyLoadConfig,
                             public ::testing::WithParamInterface<ModeCase> {};

TEST_P(NotifyLoadConfigMode, ATokenOthersCanReadGetsOneWarningLine) {
  const std::string path =
      write("mode.conf", "notify_url = https://a/\n" + GetParam().token_line, GetParam().mode);
  std::string err;
  ASSERT_EQ(load(path.c_str(), &err), 0);
  EXPECT_EQ(redact(err), GetParam().warns
                             ? "notify: warning: settings file " + path +
                                   " holds notify_token and can be read by others than its "
                                   "owner (chmod 600 it)\n"
                             : "");
  EXPECT_EQ(err.find(kSecret), std::string::npos);
  EXPECT_EQ(notify_settings::loaded_file().count("notify_url"), 1u) << "the file was not used";
}

const std::string kTokenLine = "notify_token = " + std::string(kSecret) + "\n";

INSTANTIATE_TEST_SUITE_P(Modes, NotifyLoadConfigMode,
                         ::testing::Values(ModeCase{"OwnerOnly", 0600, kTokenLine, false},
                                           ModeCase{"OwnerReadOnly", 0400, kTokenLine, false},
                                           ModeCase{"GroupCanRead", 0640, kTokenLine, true},
                                           ModeCase{"OthersCanRead", 0604, kTokenLine, true},
                                           ModeCase{"GroupCanOnlyWrite", 0620, kTokenLine, false},
                                           ModeCase{"ReadableButNoToken", 0644, "", false},
                                           ModeCase{"ReadableWithAnEmptyToken", 0644,
                                                    "notify_token =\n", false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The sample in the tree is one a user can start from as it is.
TEST_F(NotifyLoadConfig, TheSampleFileLoadsAndNamesAnHttpsEndpoint) {
  std::string err;
  ASSERT_EQ(load(NOTIFY_SAMPLE_CONFIG, &err), 0);
  EXPECT_EQ(err, "");
  const Values& v = notify_settings::loaded_file();
  ASSERT_EQ(v.count("notify_url"), 1u);
  EXPECT_EQ(v.at("notify_url").rfind("https://", 0), 0u);
  fake_env.clear();
  EXPECT_EQ(notify_settings::resolve(v, fake_getenv).problem, "");
}

// notify_load_default_config: a controller on the robot finds its file in
// the user's folder, else the system's; load_first is that lookup over
// paths of the test's own, so that no file outside the test is ever read.
class NotifyLoadFirst : public NotifyLoadConfig {
 protected:
  static int load_first(const std::vector<std::string>& paths, std::string* err) {
    testkit::FdCapture capture(STDERR_FILENO);
    const int rc = notify_settings::load_first(paths);
    *err = capture.stop();
    return rc;
  }
};

TEST_F(NotifyLoadFirst, ReadsTheFirstThatExistsAndSaysWhichWithoutItsToken) {
  const std::string user = (dir_ / "user.conf").string();
  const std::string system = write("system.conf", "notify_url = https://system/\n" + kTokenLine);
  std::string err;
  ASSERT_EQ(load_first({user, system}, &err), 0);
  EXPECT_EQ(err, "notify: settings from " + system + "\n");
  EXPECT_EQ(notify_settings::loaded_file().at("notify_url"), "https://system/");

  write("user.conf", "notify_url = https://user/\n" + kTokenLine, 0644);
  ASSERT_EQ(load_first({user, system}, &err), 0);
  EXPECT_EQ(redact(err), "notify: settings from " + user + "\nnotify: warning: settings file " +
                             user +
                             " holds notify_token and can be read by others than its owner "
                             "(chmod 600 it)\n");
  EXPECT_EQ(notify_settings::loaded_file().at("notify_url"), "https://user/");
}

TEST_F(NotifyLoadFirst, NoFileAnywhereForgetsQuietlyAndABadOneIsNotPassedOver) {
  const std::string user = (dir_ / "user.conf").string();
  const std::string system = (dir_ / "system.conf").string();
  std::string err;
  ASSERT_EQ(load(write("given.conf", "notify_url = https://given/\n").c_str(), &err), 0);
  ASSERT_EQ(load_first({user, system}, &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(notify_settings::loaded_file().empty()) << "no file means no service configured";

  // The user's file is broken: the system's is not taken in its place.
  write("system.conf", "notify_url = https://system/\n");
  write("user.conf", "notify_url https://user/\n");
  EXPECT_EQ(load_first({user, system}, &err), -1);
  EXPECT_EQ(err, "notify: settings file " + user + ": line 1: expected key = value\n");
  EXPECT_TRUE(notify_settings::loaded_file().empty());
}

// The call itself, with XDG_CONFIG_HOME pointing into the test's folder:
// the file there is the first place, so nothing beyond it is looked at.
TEST_F(NotifyLoadFirst, TheControllersCallLooksUnderXdgConfigHome) {
  fs::create_directories(dir_ / "binbot");
  const std::string path = write("binbot/notify.conf", "notify_url = https://xdg/\n");
  int rc = -1;
  const std::string err =
      settings_test::under_xdg_config_home(dir_, [&] { rc = notify_load_default_config(); });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(err, "notify: settings from " + path + "\n");
  EXPECT_EQ(notify_settings::loaded_file(), (Values{{"notify_url", "https://xdg/"}}));
}

}  // namespace
