/* wiringPi.h -- stand-in for the wiringPi library's header, for the build
 * test of the wiringPi path: the one call of it that the light module uses. */
#ifndef WIRINGPI_STANDIN_H
#define WIRINGPI_STANDIN_H
#ifdef __cplusplus
extern "C" {
#endif
void delay(unsigned int howLong);
#ifdef __cplusplus
}
#endif
#endif
