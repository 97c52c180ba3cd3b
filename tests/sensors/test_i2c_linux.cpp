/* The i2c-dev layer on a machine without an I2C bus: which device it opens,
 * how it fails, and that delay waits through the clock seam. The clock seam
 * is this test's own, so that delay is seen and nothing sleeps. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/clock.h"
#include "sensors/i2c.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/open_fds.h"

namespace {

std::vector<std::string> g_waits;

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
  EXPECT_EQ(wiringPiI2CReadReg16(fd, 0x8C), -1);
  EXPECT_EQ(errno, ENOTTY);
  errno = 0;
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, 0x80, 0x03), -1);
  EXPECT_EQ(errno, ENOTTY);
  close(fd);
  EXPECT_EQ(wiringPiI2CReadReg16(-1, 0x8C), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(I2cLinuxTest, DelayWaitsThroughTheClockSeam) {
  delay(500);
  delay(2250);
  delay(3000);
  delay(0);
  EXPECT_EQ(g_waits,
            (std::vector<std::string>{"usleep 500000", "sleep 2", "usleep 250000", "sleep 3"}));
}

}  // namespace

extern "C" int clock_usleep(useconds_t us) {
  g_waits.push_back("usleep " + std::to_string(us));
  return 0;
}

extern "C" unsigned clock_sleep(unsigned seconds) {
  g_waits.push_back("sleep " + std::to_string(seconds));
  return 0;
}
