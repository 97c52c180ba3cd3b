/* The i2c-dev layer on a machine without an I2C bus: which device it opens,
 * how it fails, what a handle it opens looks like, the results of transfers
 * that succeed and fail, a light reading made through it, and that delay
 * waits through the clock seam. The clock seam is this test's own, so that
 * delay is seen and nothing sleeps; so is ioctl, so that a stand-in file can
 * act as a bus with a device on it that takes the address and answers SMBus
 * transfers. */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "sensors/i2c.h"
#include "sensors/light.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/open_fds.h"
#include "tests/testkit/wall_clock.h"

namespace {

std::vector<std::string> g_waits;

// The stand-in bus: a file whose descriptors accept I2C_SLAVE, and the
// address the last one selected. A device at device_address takes byte-data
// writes and answers word-data reads with word, as the kernel hands them
// over (the word in host order); unless answers is false, when it
// acknowledges nothing, as an unplugged one would (the kernel's ENXIO).
struct StandInBus {
  dev_t dev = 0;
  ino_t ino = 0;
  long address = -1;
  long device_address = 0x39;
  bool answers = true;
  int word = 0;
  std::vector<std::pair<int, int>> writes;  // command, data
  std::vector<int> reads;                   // commands
};
StandInBus g_bus;

bool on_stand_in(int fd) {
  struct stat st;
  return g_bus.ino != 0 && fstat(fd, &st) == 0 && st.st_dev == g_bus.dev && st.st_ino == g_bus.ino;
}

using testkit::open_descriptors;

class I2cLinuxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("BINBOT_I2C_BUS");
    had_ = old != nullptr;
    if (old) old_ = old;
    g_waits.clear();
  }
  void TearDown() override {
    if (had_)
      setenv("BINBOT_I2C_BUS", old_.c_str(), 1);
    else
      unsetenv("BINBOT_I2C_BUS");
  }
  // Set-up with the bus set to path (nullptr: unset); the result, its errno
  // and what it wrote to stderr.
  struct SetupResult {
    int fd;
    int err;
    std::string stderr_text;
  };
  static SetupResult setup_on(const char* path) {
    if (path)
      setenv("BINBOT_I2C_BUS", path, 1);
    else
      unsetenv("BINBOT_I2C_BUS");
    testkit::FdCapture cap(STDERR_FILENO);
    errno = 0;
    const int fd = wiringPiI2CSetup(0x39);
    const int err = errno;
    return {fd, err, cap.stop()};
  }

 private:
  bool had_ = false;
  std::string old_;
};

// qemu-user passes no I2C ioctl on to the kernel and answers ENOSYS, which a
// real kernel never does for these requests (a file that is no I2C bus gets
// ENOTTY). Under an emulator that answer skips the test; natively it fails
// like any other wrong errno.
#define SKIP_WHERE_THE_EMULATOR_LACKS_I2C_IOCTLS(err)                 \
  do {                                                                \
    if ((err) == ENOSYS && testkit::under_emulator())                 \
      GTEST_SKIP() << "the emulator passes no I2C ioctl on (ENOSYS)"; \
  } while (0)

TEST_F(I2cLinuxTest, MissingBusDeviceGivesMinusOneAndOneLineNamingIt) {
  const char* path = "/nonexistent/binbot/i2c-7";
  const int before = open_descriptors();
  const SetupResult r = setup_on(path);
  EXPECT_EQ(r.fd, -1);
  EXPECT_EQ(r.err, ENOENT);
  EXPECT_EQ(r.stderr_text,
            std::string("i2c: cannot open ") + path + ": " + std::strerror(ENOENT) + "\n");
  EXPECT_EQ(open_descriptors(), before);
}

TEST_F(I2cLinuxTest, DefaultBusIsI2c1) {
  struct stat st;
  if (stat("/dev/i2c-1", &st) == 0) GTEST_SKIP() << "this machine has /dev/i2c-1";
  for (const char* unset : {static_cast<const char*>(nullptr), ""}) {
    const SetupResult r = setup_on(unset);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.stderr_text,
              std::string("i2c: cannot open /dev/i2c-1: ") + std::strerror(r.err) + "\n");
  }
}

TEST_F(I2cLinuxTest, DeviceThatIsNoI2cBusIsClosedAgain) {
  const int before = open_descriptors();
  const SetupResult r = setup_on("/dev/null");
  SKIP_WHERE_THE_EMULATOR_LACKS_I2C_IOCTLS(r.err);
  EXPECT_EQ(r.fd, -1);
  EXPECT_EQ(r.err, ENOTTY);
  EXPECT_EQ(r.stderr_text, std::string("i2c: cannot address device 0x39 on /dev/null: ") +
                               std::strerror(ENOTTY) + "\n");
  EXPECT_EQ(open_descriptors(), before) << "the bus descriptor leaked";
}

TEST_F(I2cLinuxTest, FailedTransfersGiveMinusOneWithErrno) {
  const int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  errno = 0;
  const int read = wiringPiI2CReadReg16(fd, 0x8C);
  const int read_err = errno;
  errno = 0;
  const int write = wiringPiI2CWriteReg8(fd, 0x80, 0x03);
  const int write_err = errno;
  close(fd);
  SKIP_WHERE_THE_EMULATOR_LACKS_I2C_IOCTLS(read_err);
  EXPECT_EQ(read, -1);
  EXPECT_EQ(read_err, ENOTTY);
  EXPECT_EQ(write, -1);
  EXPECT_EQ(write_err, ENOTTY);
  EXPECT_EQ(wiringPiI2CReadReg16(-1, 0x8C), -1);
  EXPECT_EQ(errno, EBADF);
}

// Makes a stand-in bus file, g_bus its device; the path, "" on failure.
std::string make_stand_in_bus() {
  char path[] = "/tmp/binbot-i2c-XXXXXX";
  const int made = mkstemp(path);
  if (made < 0) return "";
  struct stat st;
  const bool known = fstat(made, &st) == 0;
  close(made);
  if (!known) {
    unlink(path);
    return "";
  }
  g_bus = StandInBus{};
  g_bus.dev = st.st_dev;
  g_bus.ino = st.st_ino;
  return path;
}

TEST_F(I2cLinuxTest, SetUpOnABusThatTakesTheAddressGivesAHandleClosedOnExec) {
  const std::string path = make_stand_in_bus();
  ASSERT_NE(path, "");
  const int before = open_descriptors();

  const SetupResult r = setup_on(path.c_str());
  g_bus.ino = 0;
  unlink(path.c_str());
  ASSERT_GE(r.fd, 0) << r.stderr_text;
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(g_bus.address, 0x39);
  const int flags = fcntl(r.fd, F_GETFD);
  EXPECT_NE(flags, -1);
  EXPECT_TRUE(flags & FD_CLOEXEC) << "a program started meanwhile would inherit the bus";
  EXPECT_EQ(fcntl(r.fd, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(open_descriptors(), before + 1);
  close(r.fd);
}

// A stand-in bus file for one test, with a device on it; the bus is set up
// through the layer as a program would.
class StandInBusTest : public I2cLinuxTest {
 protected:
  void SetUp() override {
    I2cLinuxTest::SetUp();
    path_ = make_stand_in_bus();
    ASSERT_NE(path_, "");
    setenv("BINBOT_I2C_BUS", path_.c_str(), 1);
    fd_ = wiringPiI2CSetup(0x39);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    if (fd_ >= 0) close(fd_);
    g_bus = StandInBus{};
    if (!path_.empty()) unlink(path_.c_str());
    I2cLinuxTest::TearDown();
  }
  std::string path_;
  int fd_ = -1;
};

TEST_F(StandInBusTest, AWriteTheDeviceTakesGivesZero) {
  errno = 0;
  EXPECT_EQ(wiringPiI2CWriteReg8(fd_, 0x80, 0x03), 0);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd_, 0x81, 0x00), 0);
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(g_bus.writes, (std::vector<std::pair<int, int>>{{0x80, 0x03}, {0x81, 0x00}}));
}

// Every word is a reading, the all-zero one of a dark sensor and the
// all-ones one included: only a transfer that failed gives -1.
class WordRead : public StandInBusTest, public ::testing::WithParamInterface<int> {};

TEST_P(WordRead, GivesTheWordItself) {
  g_bus.word = GetParam();
  EXPECT_EQ(wiringPiI2CReadReg16(fd_, 0x8C), GetParam());
  EXPECT_EQ(g_bus.reads, std::vector<int>{0x8C});
}

INSTANTIATE_TEST_SUITE_P(Words, WordRead, ::testing::Values(0x0000, 0x0001, 0x1234, 0xFFFF),
                         [](const auto& c) { return "word" + std::to_string(c.param); });

TEST_F(StandInBusTest, ADeviceThatDoesNotAnswerGivesMinusOneWithErrno) {
  g_bus.answers = false;
  errno = 0;
  EXPECT_EQ(wiringPiI2CWriteReg8(fd_, 0x80, 0x03), -1);
  EXPECT_EQ(errno, ENXIO);
  errno = 0;
  EXPECT_EQ(wiringPiI2CReadReg16(fd_, 0x8C), -1);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_TRUE(g_bus.writes.empty());
}

// The light module on this layer: power up, timing, the wait, the read,
// power down, with each result taken as the layer gives it.
class LightOnTheLayer : public StandInBusTest, public ::testing::WithParamInterface<int> {};

TEST_P(LightOnTheLayer, LevelIsTwiceTheCountAndTheSensorIsPoweredDown) {
  g_bus.word = GetParam();
  EXPECT_EQ(light_get(fd_), 2 * GetParam());
  EXPECT_EQ(g_bus.writes,
            (std::vector<std::pair<int, int>>{{0x80, 0x03}, {0x81, 0x01}, {0x80, 0x00}}));
  EXPECT_EQ(g_bus.reads, std::vector<int>{0x8C});
  EXPECT_EQ(g_waits, std::vector<std::string>{"usleep 500000"});
}

INSTANTIATE_TEST_SUITE_P(Counts, LightOnTheLayer, ::testing::Values(0, 1, 5, 150, 0xFFFF),
                         [](const auto& c) { return "count" + std::to_string(c.param); });

TEST_F(StandInBusTest, LightReadingFromADeviceThatDoesNotAnswerFails) {
  g_bus.answers = false;
  EXPECT_EQ(light_get(fd_), -1);
}

TEST_F(StandInBusTest, DetectionOpensTheBusAndReleasesIt) {
  const int before = open_descriptors();
  for (const auto& [count, light] : {std::pair{0, 0}, std::pair{4, 0}, std::pair{5, 1}}) {
    SCOPED_TRACE(count);
    g_bus.word = count;
    EXPECT_EQ(light_detection(), light);
    EXPECT_EQ(open_descriptors(), before);
  }
}

struct DelayCase {
  unsigned ms;
  std::vector<std::string> waits;
};
void PrintTo(const DelayCase& c, std::ostream* os) { *os << c.ms << " ms"; }

class Delay : public I2cLinuxTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(Delay, WaitsThroughTheClockSeam) {
  delay(GetParam().ms);
  EXPECT_EQ(g_waits, GetParam().waits);
}

// usleep takes less than a second at a time: whole seconds go to sleep.
INSTANTIATE_TEST_SUITE_P(Milliseconds, Delay,
                         ::testing::Values(DelayCase{0, {}}, DelayCase{500, {"usleep 500000"}},
                                           DelayCase{999, {"usleep 999000"}},
                                           DelayCase{1000, {"sleep 1"}},
                                           DelayCase{1001, {"sleep 1", "usleep 1000"}},
                                           DelayCase{2250, {"sleep 2", "usleep 250000"}},
                                           DelayCase{3000, {"sleep 3"}}),
                         [](const auto& c) { return "ms" + std::to_string(c.param.ms); });

}  // namespace

extern "C" int clock_usleep(useconds_t us) {
  g_waits.push_back("usleep " + std::to_string(us));
  return 0;
}

extern "C" unsigned clock_sleep(unsigned seconds) {
  g_waits.push_back("sleep " + std::to_string(seconds));
  return 0;
}

// The bus's ioctl: I2C_SLAVE on the stand-in is accepted and remembered;
// everything else goes to the library's own (libi2c's transfers included).
extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (request == I2C_SLAVE && on_stand_in(fd)) {
    g_bus.address = reinterpret_cast<long>(arg);
    return 0;
  }
  if (request == I2C_SMBUS && on_stand_in(fd)) {
    auto* t = static_cast<i2c_smbus_ioctl_data*>(arg);
    if (!g_bus.answers || g_bus.address != g_bus.device_address) {
      errno = ENXIO;
      return -1;
    }
    if (t->read_write == I2C_SMBUS_WRITE && t->size == I2C_SMBUS_BYTE_DATA) {
      g_bus.writes.emplace_back(t->command, t->data->byte);
      return 0;
    }
    if (t->read_write == I2C_SMBUS_READ && t->size == I2C_SMBUS_WORD_DATA) {
      g_bus.reads.push_back(t->command);
      t->data->word = static_cast<__u16>(g_bus.word);
      return 0;
    }
    errno = EOPNOTSUPP;  // no other transfer is this device's
    return -1;
  }
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}
