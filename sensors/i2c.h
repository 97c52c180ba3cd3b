/* i2c.h -- the four I2C calls the light module is written against.
 *
 * They carry the names and meanings of the wiringPi library's calls, so the
 * module links unchanged against a real wiringPi on a Pi. Where wiringPi is
 * not installed, the project's own layer provides them on the Linux i2c-dev
 * interface (i2c_linux.cpp); the simulator provides a simulated bus.
 */
#ifndef BINBOT_SENSORS_I2C_H
#define BINBOT_SENSORS_I2C_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opens the bus and selects the 7-bit device address; the file descriptor,
 * or -1 on failure. */
int wiringPiI2CSetup(int devId);
/* SMBus byte-data write of data to register (command byte) reg. */
int wiringPiI2CWriteReg8(int fd, int reg, int data);
/* SMBus word-data read at register (command byte) reg: the word, low byte
 * first on the bus, or -1 on failure. */
int wiringPiI2CReadReg16(int fd, int reg);
/* Sleeps howLong milliseconds. */
void delay(unsigned int howLong);

#ifdef __cplusplus
}
#endif

#endif
