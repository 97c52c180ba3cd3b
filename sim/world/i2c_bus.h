/* i2c_bus.h -- the simulated I2C bus and the TSL2561-type light sensor on it
 * at address 0x39, inside the bin under the lid.
 *
 * The bus offers the four calls of sensors/i2c.h (i2c_bus.cpp). Set-up hands
 * out a real file descriptor (of /dev/null), so a handle that is never
 * released shows in the process's descriptor table. The sensor keeps its
 * own register state on the world's virtual clock and checks what it is
 * sent; its channel-0 count comes from the world (dark with the lid shut,
 * bright with it open) unless a test sets it.
 */
#ifndef BINBOT_SIM_I2C_BUS_H
#define BINBOT_SIM_I2C_BUS_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

constexpr int kLightSensorAddress = 0x39;
// What the bus device is called in the simulator's error lines.
constexpr const char* kSimI2cBusPath = "/dev/i2c-1 (simulated)";

struct LightSensor {
  // ---- what tests and scenarios set ----
  bool bus_present = true;   // false: the bus device cannot be opened, set-up fails
  bool connected = true;     // false: nothing answers at 0x39, every transfer fails
  std::optional<int> count;  // set: the channel-0 count, whatever the lid
  // Channel-0 counts at 101 ms and gain 1x (other timings scale them).
  int dark_count = 1;      // lid shut
  int bright_count = 400;  // lid open, room light
  int fail_reads = 0;      // so many word reads from now on fail

  // ---- the sensor's own state ----
  int control = 0x00;  // power bits: 0x03 on, 0x00 off
  int timing = 0x02;   // power-on default: 402 ms, gain 1x
  std::int64_t powered_since_us = 0;
  // Everything it was sent that it does not understand, in words.
  std::vector<std::string> protocol_errors;
  // Descriptors handed out by set-up, with the address each one selected.
  std::map<int, int> handles;

  bool powered() const { return control == 0x03; }
};

}  // namespace sim

#endif
