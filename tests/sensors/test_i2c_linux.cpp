/* The i2c-dev layer on a machine without an I2C bus: which device it opens,
 * how it fails, what a handle it opens looks like, and that delay waits
 * through the clock seam. The clock seam is this test's own, so that delay is
 * seen and nothing sleeps; so is the ioctl that selects the target address,
 * so that a stand-in file can act as a bus that accepts it. */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sensors/i2c.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/open_fds.h"
#include "tests/testkit/wall_clock.h"

namespace {

std::vector<std::string> g_waits;

// The stand-in bus: a file whose descriptors accept I2C_SLAVE, and the
// address the last one selected.
struct StandInBus {
  dev_t dev = 0;
  ino_t ino = 0;
  long address = -1;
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

TEST_F(I2cLinuxTest, SetUpOnABusThatTakesTheAddressGivesAHandleClosedOnExec) {
  char path[] = "/tmp/binbot-i2c-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  struct stat st;
  ASSERT_EQ(fstat(made, &st), 0);
  close(made);
  g_bus = {st.st_dev, st.st_ino, -1};
  const int before = open_descriptors();

  const SetupResult r = setup_on(path);
  g_bus.ino = 0;
  unlink(path);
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
  using Ioctl = int (*)(int, unsigned long, ...);
  static const Ioctl real = reinterpret_cast<Ioctl>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}
