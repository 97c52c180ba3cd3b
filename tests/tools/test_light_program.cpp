/* The light test program as a person runs it: test_light_sim against the
 * simulated sensor (its bus calls read back from the trace file it writes),
 * and test_light on a machine whose I2C bus cannot be opened. Each run is a
 * child process; an alarm ends one that would not stop by itself. */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/trace/trace_file.h"
#include "tests/testkit/testkit.h"
#include "tests/testkit/wall_clock.h"

extern char** environ;

namespace {

using testkit::lines;

constexpr unsigned kHangGuardSeconds = 60;

struct ChildRun {
  int status = -1;  // raw wait status
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string temp_path(const char* what) {
  char path[] = "/tmp/binbot-light-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  return std::string(path) + "." + what;
}

// Runs program with the environment less every BINBOT_ setting, plus env.
ChildRun run(const char* program, const std::vector<std::string>& env) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "BINBOT_", 7) != 0) vars.emplace_back(*e);
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  const std::string out_path = temp_path("out"), err_path = temp_path("err");
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    alarm(static_cast<unsigned>(testkit::wall_limit_s(kHangGuardSeconds)));  // survives the exec
    char* argv[] = {const_cast<char*>(program), nullptr};
    execve(program, argv, envp.data());
    _exit(127);
  }
  ChildRun r;
  if (pid < 0) return r;
  while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
  }
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

bool exited_with(const ChildRun& r, int code) {
  return WIFEXITED(r.status) && WEXITSTATUS(r.status) == code;
}

struct Read {
  long long t_us;
  int ret;
};

// A trace file's lines, a loop's folded repeats written out.
std::vector<std::string> calls_in_trace(const std::string& path) {
  std::vector<std::string> out;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) {
    ADD_FAILURE() << "no trace at " << path;
    return out;
  }
  std::string error;
  if (!sim::expand_trace(
          f, [&out](std::string_view line) { out.emplace_back(line); }, &error))
    ADD_FAILURE() << path << ": " << error;
  std::fclose(f);
  return out;
}

// The channel-0 word reads of a trace file, with their virtual times; -1
// where the read failed or the power-up write before it did (the reading
// is a failure then, whatever the read gave).
std::vector<Read> reads_in_trace(const std::string& path) {
  std::vector<Read> out;
  int power_up = 0;
  for (const std::string& line : calls_in_trace(path)) {
    long long s = 0, us = 0;
    int fd = 0, ret = 0, used = 0;
    if (std::sscanf(line.c_str(), "%lld.%6lld wiringPiI2CWriteReg8(%d, 128, 3) -> %d%n", &s, &us,
                    &fd, &ret, &used) == 4 &&
        static_cast<std::size_t>(used) == line.size())
      power_up = ret;
    if (std::sscanf(line.c_str(), "%lld.%6lld wiringPiI2CReadReg16(%d, 140) -> %d%n", &s, &us, &fd,
                    &ret, &used) == 4 &&
        static_cast<std::size_t>(used) == line.size())
      out.push_back({s * 1000000 + us, power_up < 0 ? -1 : ret});
  }
  return out;
}

// The levels of the "Lux: N" lines; a line of any other form fails the test.
std::vector<int> levels(const std::string& out) {
  std::vector<int> v;
  for (const std::string& line : lines(out)) {
    int level = 0;
    if (std::sscanf(line.c_str(), "Lux: %d", &level) == 1 &&
        line == "Lux: " + std::to_string(level))
      v.push_back(level);
    else
      ADD_FAILURE() << "not a Lux line on stdout: '" << line << "'";
  }
  return v;
}

int count_lines(const std::string& text, const std::string& line) {
  int n = 0;
  for (const std::string& l : lines(text)) n += (l == line);
  return n;
}

const char kReadFailed[] = "test_light: reading the light sensor failed";

class LightProgram : public ::testing::Test {
 protected:
  void TearDown() override { std::remove(trace_.c_str()); }
  ChildRun run_sim(const std::string& seconds, const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"BINBOT_SIM_SPEED=0", "BINBOT_SIM_SECONDS=" + seconds,
                                    "BINBOT_SIM_TRACE=" + trace_};
    env.insert(env.end(), more.begin(), more.end());
    return run(TEST_LIGHT_SIM_PATH, env);
  }
  std::string trace_ = temp_path("trace");
};

TEST_F(LightProgram, SimulatedSensorGivesAnEvenLevelEveryHalfSecond) {
  const ChildRun r = run_sim("12.2");
  ASSERT_TRUE(exited_with(r, 0)) << "status " << r.status << "\n" << r.err;
  EXPECT_EQ(count_lines(r.err, kReadFailed), 0);

  const std::vector<Read> reads = reads_in_trace(trace_);
  const std::vector<int> lux = levels(r.out);
  ASSERT_EQ(reads.size(), 24u);  // at 0.5 s, 1.0 s, ... 12.0 s
  ASSERT_EQ(lux.size(), reads.size());
  for (std::size_t k = 0; k < reads.size(); ++k) {
    EXPECT_EQ(reads[k].t_us, 500000LL * static_cast<long long>(k + 1)) << "reading " << k;
    EXPECT_EQ(lux[k], 2 * reads[k].ret) << "line " << k;
    EXPECT_EQ(lux[k] % 2, 0);
  }
  // Shut at first, then opened and shut again on the lid's schedule.
  EXPECT_LE(lux.front(), 9);
  int changes = 0;
  for (std::size_t k = 1; k < lux.size(); ++k) changes += lux[k] != lux[k - 1];
  EXPECT_GE(changes, 4);
}

TEST_F(LightProgram, FailedReadingsAreErrorLinesAndTheReadingsGoOn) {
  const ChildRun r = run_sim("8.2", {"BINBOT_SIM_UNPLUG=3-5"});
  ASSERT_TRUE(exited_with(r, 0)) << "status " << r.status << "\n" << r.err;

  const std::vector<Read> reads = reads_in_trace(trace_);
  std::vector<int> good;
  int failed = 0;
  std::size_t last_failed = 0;
  for (std::size_t k = 0; k < reads.size(); ++k) {
    if (reads[k].ret < 0) {
      ++failed;
      last_failed = k;
    } else {
      good.push_back(2 * reads[k].ret);
    }
  }
  ASSERT_GT(failed, 0);
  EXPECT_LT(last_failed + 1, reads.size()) << "no reading after the failures";
  EXPECT_EQ(count_lines(r.err, kReadFailed), failed);
  EXPECT_EQ(levels(r.out), good);
}

TEST_F(LightProgram, RealProgramWithoutABusExitsAtOnceWithStatus1) {
  const std::string bus = "/nonexistent/binbot/i2c-1";
  const ChildRun r = run(TEST_LIGHT_PATH, {"BINBOT_I2C_BUS=" + bus});
  EXPECT_TRUE(exited_with(r, 1)) << "status " << r.status;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err), (std::vector<std::string>{
                              "i2c: cannot open " + bus + ": " + std::strerror(ENOENT),
                              "test_light: no light sensor at I2C address 0x39, giving up"}));
}

TEST_F(LightProgram, BadSettingIsOneLineAndStatus2BeforeAnyReading) {
  for (const char* setting : {"BINBOT_SIM_SPEED=1e-300", "BINBOT_SIM_SECONDS=1e13",
                              "BINBOT_SIM_UNPLUG=1e13-2e13", "BINBOT_SIM_SPEED=nan"}) {
    SCOPED_TRACE(setting);
    // A run that would end at once if the setting were taken.
    std::vector<std::string> env = {setting};
    for (const char* other : {"BINBOT_SIM_SPEED=0", "BINBOT_SIM_SECONDS=1"})
      if (std::strncmp(other, setting, std::strcspn(other, "=") + 1) != 0) env.emplace_back(other);
    const ChildRun r = run(TEST_LIGHT_SIM_PATH, env);
    EXPECT_TRUE(exited_with(r, 2)) << "status " << r.status;
    EXPECT_EQ(r.out, "");
    const std::vector<std::string> err = lines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    EXPECT_EQ(err[0].rfind(std::string("test_light_sim: ") + setting + ": not allowed; ", 0), 0u)
        << err[0];
  }
}

TEST_F(LightProgram, TraceThatCannotBeWrittenIsOneLineAndStatus1) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Long enough for the trace's buffer to fill and be written; the run
  // ends at the first write that fails, well before its 600 s.
  const ChildRun r = run(TEST_LIGHT_SIM_PATH, {"BINBOT_SIM_SPEED=0", "BINBOT_SIM_SECONDS=600",
                                               "BINBOT_SIM_TRACE=/dev/full"});
  EXPECT_TRUE(exited_with(r, 1)) << "status " << r.status;
  const std::vector<std::string> err = lines(r.err);
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.back(),
            std::string("test_light_sim: the trace could not be written to /dev/full: ") +
                std::strerror(ENOSPC));
  EXPECT_EQ(count_lines(r.err, err.back()), 1);
}

// stdout to a pipe, as in `test_light_sim | tee lux.txt`: the first line
// comes out while the program runs, and an interrupt loses no line and
// leaves none cut. Paced at 20 readings a second, a block-buffered stdout
// would hold its first line back for many seconds.
TEST_F(LightProgram, EachLineReachesAPipeWhenPrinted) {
  int pipe_fd[2];
  ASSERT_EQ(pipe(pipe_fd), 0);
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipe_fd[1], 1);
    close(pipe_fd[0]);
    close(pipe_fd[1]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 2);
    alarm(kHangGuardSeconds);
    setenv("BINBOT_SIM_SPEED", "10", 1);
    unsetenv("BINBOT_SIM_SECONDS");
    unsetenv("BINBOT_SIM_UNPLUG");
    unsetenv("BINBOT_SIM_TRACE");
    char* argv[] = {const_cast<char*>(TEST_LIGHT_SIM_PATH), nullptr};
    execv(TEST_LIGHT_SIM_PATH, argv);
    _exit(127);
  }
  close(pipe_fd[1]);
  pollfd p{pipe_fd[0], POLLIN, 0};
  const int ready = poll(&p, 1, 5000);
  std::string out;
  char buf[4096];
  if (ready == 1) {
    const ssize_t n = read(pipe_fd[0], buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<std::size_t>(n));
  }
  kill(pid, SIGINT);
  for (ssize_t n; (n = read(pipe_fd[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  close(pipe_fd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(ready, 1) << "no line within 5 s";
  // The interrupt ends it as the program's own end: 128 + SIGINT.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << "status " << status;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), '\n') << "a line cut by the interrupt";
  EXPECT_FALSE(levels(out).empty());
}

}  // namespace
