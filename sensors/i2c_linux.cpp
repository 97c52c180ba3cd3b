/* i2c_linux.cpp -- the four I2C calls of sensors/i2c.h on the Linux i2c-dev
 * interface, for boards without wiringPi.
 *
 * The bus is a character device; an ioctl chooses the 7-bit target address
 * for every later transfer on the descriptor, and libi2c's SMBus helpers do
 * the transfers. The bus device is /dev/i2c-1 (the bus on the Pi's header)
 * unless the environment variable BINBOT_I2C_BUS names another.
 */
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <i2c/smbus.h>
}

#include "common/clock.h"
#include "sensors/i2c.h"

namespace {

constexpr const char* kDefaultBus = "/dev/i2c-1";

const char* bus_path() {
  const char* p = std::getenv("BINBOT_I2C_BUS");
  return (p && *p) ? p : kDefaultBus;
}

// libi2c reports a failure as the negated errno; the callers expect -1 with
// errno set.
int smbus_result(int r) {
  if (r >= 0) return r;
  errno = -r;
  return -1;
}

}  // namespace

extern "C" int wiringPiI2CSetup(int devId) {
  const char* path = bus_path();
  // Close-on-exec: a program the controller starts while a handle is open
  // has no business on the bus.
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "i2c: cannot open %s: %s\n", path, std::strerror(errno));
    return -1;
  }
  if (ioctl(fd, I2C_SLAVE, static_cast<long>(devId)) < 0) {
    const int err = errno;
    std::fprintf(stderr, "i2c: cannot address device 0x%02x on %s: %s\n", devId, path,
                 std::strerror(err));
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

extern "C" int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  return smbus_result(
      i2c_smbus_write_byte_data(fd, static_cast<__u8>(reg), static_cast<__u8>(data)));
}

extern "C" int wiringPiI2CReadReg16(int fd, int reg) {
  return smbus_result(i2c_smbus_read_word_data(fd, static_cast<__u8>(reg)));
}

extern "C" void delay(unsigned int howLong) {
  // usleep takes less than a second at a time.
  if (howLong >= 1000) clock_sleep(howLong / 1000);
  if (howLong % 1000) clock_usleep(static_cast<useconds_t>(howLong % 1000) * 1000);
}
