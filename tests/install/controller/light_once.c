/* light_once.c -- the light sensor through the installed light, I2C and real
 * clock modules: one set-up of the sensor's handle on the bus that
 * BINBOT_I2C_BUS names. Where there is none, the set-up's own line on stderr
 * and exit status 3; a reading otherwise. */
#include <stdio.h>
#include <time.h>

#include "common/clock.h"
#include "sensors/i2c.h"
#include "sensors/light.h"

int main(void) {
  struct timespec t;
  if (clock_monotonic(&t) != 0) {
    fprintf(stderr, "light_once: no monotonic clock\n");
    return 1;
  }
  const int fd = wiringPiI2CSetup(0x39);
  if (fd < 0) return 3;
  printf("Lux: %d\n", light_get(fd));
  return 0;
}
