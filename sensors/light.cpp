/* light.cpp -- the lid light sensor, a TSL2561-type ambient-light sensor on
 * the I2C bus.
 *
 * A reading powers the sensor up, sets its timing, lets it integrate, reads
 * the channel-0 count and powers it down again, so the sensor draws power
 * only while it is read and no state lives here between calls.
 */
#include "sensors/light.h"

#include <unistd.h>

#include "sensors/i2c.h"

namespace {

// Every register access goes through the command register: bit 7 marks a
// command byte, the low nibble selects the register.
constexpr int kTsl2561Cmd = 0x80;
constexpr int kTsl2561RegControl = 0x00;
constexpr int kTsl2561RegTiming = 0x01;
// Channel 0 (visible and infrared together); its high byte follows at 0x0D,
// and a word read takes both, low byte first.
constexpr int kTsl2561RegData0Low = 0x0C;

constexpr int kTsl2561ControlPowerOn = 0x03;
constexpr int kTsl2561ControlPowerOff = 0x00;
constexpr int kTsl2561Timing101ms = 0x01;  // integration 101 ms, gain 1x

// Several integration cycles: a full conversion is done by the time of the
// read, whatever moment within a cycle the power-up fell on.
constexpr unsigned kIntegrationWaitMs = 500;
// A level above this is light: a channel-0 count of at least 5.
constexpr int kDetectionLevel = 9;

int tsl2561_power_on(int fd) {
  return wiringPiI2CWriteReg8(fd, kTsl2561Cmd | kTsl2561RegControl, kTsl2561ControlPowerOn);
}

int tsl2561_set_timing(int fd) {
  return wiringPiI2CWriteReg8(fd, kTsl2561Cmd | kTsl2561RegTiming, kTsl2561Timing101ms);
}

int tsl2561_read_data0(int fd) {
  return wiringPiI2CReadReg16(fd, kTsl2561Cmd | kTsl2561RegData0Low);
}

int tsl2561_power_off(int fd) {
  return wiringPiI2CWriteReg8(fd, kTsl2561Cmd | kTsl2561RegControl, kTsl2561ControlPowerOff);
}

}  // namespace

extern "C" int light_get(int fd) {
  // A sensor that missed its power-up (its supply came back only during the
  // wait) reads a dark 0, which would pass for a lid shutting: a failed
  // power-up makes the reading a failure too. The timing write's result is
  // not examined: the timing stays as last set while the sensor has power.
  const bool powered = tsl2561_power_on(fd) >= 0;
  tsl2561_set_timing(fd);
  delay(kIntegrationWaitMs);
  const int word = tsl2561_read_data0(fd);
  // Powered down whatever the read gave, so that a failed reading does not
  // leave the sensor drawing power.
  tsl2561_power_off(fd);
  // A failed read is a failure, not the brightest possible count.
  if (word < 0 || !powered) return -1;
  return static_cast<int>((static_cast<unsigned>(word) & 0xFFFFu) << 1);
}

extern "C" int light_detection(void) {
  const int fd = wiringPiI2CSetup(LIGHT_I2C_ADDRESS);
  const int level = light_get(fd);
  close(fd);
  // Signed: a failed reading (-1) is no light.
  return level > kDetectionLevel ? 1 : 0;
}
