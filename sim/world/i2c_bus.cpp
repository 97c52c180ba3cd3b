/* i2c_bus.cpp -- the simulated I2C bus: the four calls of sensors/i2c.h,
 * answered by the world's light sensor, each call traced.
 *
 * A transfer fails (-1, like a transfer nobody acknowledges) on a handle the
 * bus did not hand out or that has been closed, on a handle that selected
 * another address, while the sensor is disconnected, and when the sensor is
 * sent something it does not understand; the last is also kept in the
 * sensor's protocol_errors, so that tests see it.
 */
#include "sim/world/i2c_bus.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/clock.h"
#include "sensors/i2c.h"
#include "sim/world/world.h"

namespace sim {
namespace {

// The sensor's register map, written out here a second time on purpose: the
// model checks what the light module sends against the sensor's own
// datasheet values, which a shared header would let a wrong value pass.
constexpr int kCmd = 0x80;       // command byte marker
constexpr int kCmdFlags = 0x70;  // clear, word and block bits: not modelled
constexpr int kRegMask = 0x0F;
constexpr int kRegControl = 0x00;
constexpr int kRegTiming = 0x01;
constexpr int kRegData0Low = 0x0C;
constexpr int kPowerOn = 0x03;
constexpr int kPowerOff = 0x00;
constexpr int kTimingGain16 = 0x10;
constexpr int kTimingInteg = 0x03;  // 0: 13.7 ms, 1: 101 ms, 2: 402 ms, 3: manual
constexpr int kTimingWritable = kTimingGain16 | kTimingInteg;
constexpr std::int64_t kNominalIntegrationUs = 101000;

// Integration time of a timing value; 0 for manual integration, which this
// sensor model never completes.
std::int64_t integration_us(int timing) {
  switch (timing & kTimingInteg) {
    case 0:
      return 13700;
    case 1:
      return 101000;
    case 2:
      return 402000;
    default:
      return 0;
  }
}

int protocol_error(World& w, LightSensor& s, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

int protocol_error(World& w, LightSensor& s, const char* fmt, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  s.protocol_errors.emplace_back(buf);
  tell(w, "light sensor: %s", buf);
  errno = EIO;
  return -1;
}

// Whether a transfer on fd reaches the light sensor; errno tells why not.
bool reaches_sensor(LightSensor& s, int fd) {
  const auto it = s.handles.find(fd);
  if (it == s.handles.end() || fcntl(fd, F_GETFD) == -1) {
    errno = EBADF;
    return false;
  }
  if (it->second != kLightSensorAddress || !s.connected) {
    // A sensor without its supply forgets that it was powered up.
    if (!s.connected) s.control = kPowerOff;
    errno = ENXIO;
    return false;
  }
  return true;
}

int write_reg8(World& w, LightSensor& s, int reg, int data) {
  if (!(reg & kCmd))
    return protocol_error(w, s, "byte write to 0x%02x without the command bit", reg);
  if (reg & kCmdFlags) return protocol_error(w, s, "command byte 0x%02x has unused bits set", reg);
  switch (reg & kRegMask) {
    case kRegControl:
      if (data != kPowerOn && data != kPowerOff)
        return protocol_error(w, s, "control value 0x%02x (0x03 powers up, 0x00 down)", data);
      if (data == kPowerOn && !s.powered()) s.powered_since_us = w.now_us();
      s.control = data;
      return 0;
    case kRegTiming:
      if (data & ~kTimingWritable) return protocol_error(w, s, "timing value 0x%02x", data);
      s.timing = data;
      return 0;
    default:
      return protocol_error(w, s, "byte write to register 0x%02x", reg & kRegMask);
  }
}

int channel0(const World& w, const LightSensor& s) {
  if (s.count) return std::clamp(*s.count, 0, 0xFFFF);
  const double base = w.bin().lid_open ? s.bright_count : s.dark_count;
  const double scale = static_cast<double>(integration_us(s.timing)) / kNominalIntegrationUs *
                       ((s.timing & kTimingGain16) ? 16 : 1);
  return std::clamp(static_cast<int>(base * scale), 0, 0xFFFF);
}

int read_reg16(World& w, LightSensor& s, int reg) {
  if (!(reg & kCmd))
    return protocol_error(w, s, "word read at 0x%02x without the command bit", reg);
  if ((reg & ~kCmd) != kRegData0Low)
    return protocol_error(w, s, "word read at 0x%02x (only channel 0, 0x8c, is modelled)", reg);
  if (s.fail_reads > 0) {
    --s.fail_reads;
    errno = EIO;
    return -1;
  }
  // Before its first integration has ended the sensor has nothing to report.
  const std::int64_t integ = integration_us(s.timing);
  if (!s.powered() || integ == 0 || w.now_us() - s.powered_since_us < integ) return 0;
  return channel0(w, s);
}

}  // namespace
}  // namespace sim

extern "C" int wiringPiI2CSetup(int devId) {
  sim::World& w = sim::world();
  sim::LightSensor& s = w.light_sensor();
  int fd = -1;
  if (!s.bus_present) {
    std::fprintf(stderr, "i2c: cannot open %s: %s\n", sim::kSimI2cBusPath, std::strerror(ENOENT));
    errno = ENOENT;
  } else {
    fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0)
      std::fprintf(stderr, "i2c: cannot open %s: %s\n", sim::kSimI2cBusPath, std::strerror(errno));
    else
      s.handles[fd] = devId;
  }
  const int err = errno;
  w.call("wiringPiI2CSetup", {sim::d(devId)}, fd);
  errno = err;
  return fd;
}

extern "C" int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  sim::World& w = sim::world();
  sim::LightSensor& s = w.light_sensor();
  const int ret = sim::reaches_sensor(s, fd) ? sim::write_reg8(w, s, reg, data) : -1;
  const int err = errno;
  w.call("wiringPiI2CWriteReg8", {sim::d(fd), sim::d(reg), sim::d(data)}, ret);
  errno = err;
  return ret;
}

extern "C" int wiringPiI2CReadReg16(int fd, int reg) {
  sim::World& w = sim::world();
  sim::LightSensor& s = w.light_sensor();
  const int ret = sim::reaches_sensor(s, fd) ? sim::read_reg16(w, s, reg) : -1;
  const int err = errno;
  // A failed transfer is no reading.
  if (ret >= 0)
    w.call(sim::Sensor::kLight, "wiringPiI2CReadReg16", {sim::d(fd), sim::d(reg)}, ret);
  else
    w.call("wiringPiI2CReadReg16", {sim::d(fd), sim::d(reg)}, ret);
  errno = err;
  return ret;
}

extern "C" void delay(unsigned int howLong) {
  sim::World& w = sim::world();
  w.call("delay", {static_cast<double>(howLong)});
  // usleep takes less than a second at a time.
  if (howLong >= 1000) clock_sleep(howLong / 1000);
  if (howLong % 1000) clock_usleep(static_cast<useconds_t>(howLong % 1000) * 1000);
}
