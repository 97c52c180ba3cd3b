/* light.h -- the lid light sensor (a TSL2561-type sensor at I2C address 0x39). */
#ifndef BINBOT_SENSORS_LIGHT_H
#define BINBOT_SENSORS_LIGHT_H

#ifdef __cplusplus
extern "C" {
#endif

#define LIGHT_I2C_ADDRESS 0x39

/* One reading through an open handle: the channel-0 count times 2, or -1
 * when the read or the power-up before it failed. Blocks for at least 500 ms; leaves the sensor
 * powered down. */
int light_get(int fd);
/* Opens the sensor, takes one reading, releases the handle: 1 when the level
 * is above 9, else 0 (also for a failed read). */
int light_detection(void);

#ifdef __cplusplus
}
#endif

#endif
