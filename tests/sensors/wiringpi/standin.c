/* standin.c -- a stand-in wiringPi library for the build test of the
 * wiringPi path: a sensor at 0x39 whose channel-0 count is always 21, a
 * delay that returns at once, each call logged on stderr. The program that
 * links it ends (status 0) when a fourth reading begins, so that the light
 * test program, which reads until it is interrupted, prints three lines. */
#include <stdio.h>
#include <stdlib.h>

#include "wiringPi.h"
#include "wiringPiI2C.h"

enum { kHandle = 57, kReadings = 3 };
static int readings;

int wiringPiI2CSetup(int devId) {
  fprintf(stderr, "wiringPi stand-in: setup 0x%x\n", devId);
  return devId == 0x39 ? kHandle : -1;
}

int wiringPiI2CWriteReg8(int fd, int reg, int data) {
  if (reg == 0x80 && data == 0x03 && readings == kReadings) {
    fprintf(stderr, "wiringPi stand-in: %d readings\n", readings);
    exit(0);
  }
  if (reg == 0x80 && data == 0x00) ++readings;
  return fd == kHandle ? 0 : -1;
}

int wiringPiI2CReadReg16(int fd, int reg) { return fd == kHandle && reg == 0x8C ? 21 : -1; }

void delay(unsigned int howLong) { fprintf(stderr, "wiringPi stand-in: delay %u\n", howLong); }
