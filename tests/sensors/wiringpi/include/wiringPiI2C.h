/* wiringPiI2C.h -- stand-in for the wiringPi library's I2C header, for the
 * build test of the wiringPi path: the three calls that the light module
 * uses. */
#ifndef WIRINGPI_I2C_STANDIN_H
#define WIRINGPI_I2C_STANDIN_H
#ifdef __cplusplus
extern "C" {
#endif
int wiringPiI2CSetup(int devId);
int wiringPiI2CWriteReg8(int fd, int reg, int data);
int wiringPiI2CReadReg16(int fd, int reg);
#ifdef __cplusplus
}
#endif
#endif
