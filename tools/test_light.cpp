/* test_light.cpp -- the light test program: reads the lid light sensor over
 * and over and prints every level, so that a person can open and close the
 * lid, or cover the sensor, and watch the numbers change.
 *
 * The 500 ms of each reading set the pace; the program runs until it is
 * stopped from outside.
 */
#include <cstdio>

#include "sensors/i2c.h"
#include "sensors/light.h"

int main() {
  // A person watches the numbers, maybe through a pipe or into a file: each
  // line goes out when it is printed, so an interrupt loses none.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int fd = wiringPiI2CSetup(LIGHT_I2C_ADDRESS);
  if (fd < 0) {
    // The set-up has said why; a dead handle would only give failed readings.
    std::fprintf(stderr, "test_light: no light sensor at I2C address 0x%02x, giving up\n",
                 LIGHT_I2C_ADDRESS);
    return 1;
  }
  for (;;) {
    const int level = light_get(fd);
    if (level < 0) {
      std::fprintf(stderr, "test_light: reading the light sensor failed\n");
      continue;
    }
    std::printf("Lux: %d\n", level);
  }
}
