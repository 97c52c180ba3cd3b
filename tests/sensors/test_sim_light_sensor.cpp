/* The simulated light sensor keeps the promises the light tests rely on: it
 * counts only after an integration time powered up, it refuses what the
 * real sensor would not understand, it sees the lid, and it can be made to
 * fail. */
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "sensors/i2c.h"
#include "sensors/light.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/testkit.h"

namespace {

// These numbers already carry the command bit 0x80: register 0 is sent as 0x80, register 1 as 0x81
// and register 0x0C as 0x8C. The Misuse cases below drop that bit, or add another, and must be
// refused.
constexpr int kControl = 0x80, kTiming = 0x81, kData0 = 0x8C;

class SimSensorTest : public testkit::SimTest {
 protected:
  sim::LightSensor& sensor() { return w().light_sensor(); }
  // Another address still gives a valid handle, on which nothing answers. The handle is noted in
  // fds_ so that TearDown closes it and the test need not.
  int open_bus(int address = LIGHT_I2C_ADDRESS) {
    const int fd = wiringPiI2CSetup(address);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  // Protocol errors are not checked here, since the Protocol cases cause one on purpose; a test
  // that wants none checks for itself.
  void TearDown() override {
    for (int fd : fds_) close(fd);
    testkit::SimTest::TearDown();
  }

 private:
  std::vector<int> fds_;
};

TEST_F(SimSensorTest, CountsOnlyAfterOneIntegrationTimePoweredUp) {
  sensor().count = 321;
  const int fd = open_bus();
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 0) << "powered down";
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x03), 0);
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kTiming, 0x01), 0);
  // wait() counts in microseconds: 100000 and then 1000 make 101000, the 101 ms that timing 0x01
  // asks for. The reads on either side of the last millisecond pin the moment at which the count
  // appears.
  w().wait(100000);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 0) << "101 ms not yet over";
  w().wait(1000);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 321);
  // Powering up again while on does not restart the integration.
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x03), 0);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 321);
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x00), 0);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 0) << "powered down again";
  EXPECT_TRUE(sensor().protocol_errors.empty());
}

TEST_F(SimSensorTest, WithoutATimingWriteThePowerOnDefaultOf402msHolds) {
  sensor().count = 50;
  const int fd = open_bus();
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x03), 0);
  // 401000 + 1000 us is 402 ms. kTiming is never written here, so the sensor still has the timing
  // value 0x02 that it starts with.
  w().wait(401000);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 0);
  w().wait(1000);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 50);
}

// read picks the call to make: a word read of reg, or a write of data to reg. Read cases leave
// data at 0, as it is not used.
struct Misuse {
  const char* what;
  bool read;
  int reg;
  int data;
};

void PrintTo(const Misuse& m, std::ostream* os) { *os << m.what; }

class Protocol : public SimSensorTest, public ::testing::WithParamInterface<Misuse> {};

// EIO tells a refused transaction from an absent sensor (ENXIO) and a bad handle (EBADF). Some
// cases write 0x03, the power-up value, to a wrong register, so powered() would show a sensor that
// took it for a real power-up.
TEST_P(Protocol, IsRefusedAndRecorded) {
  const Misuse m = GetParam();
  sensor().count = 9;
  const int fd = open_bus();
  const int r = m.read ? wiringPiI2CReadReg16(fd, m.reg) : wiringPiI2CWriteReg8(fd, m.reg, m.data);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(errno, EIO);
  ASSERT_EQ(sensor().protocol_errors.size(), 1u);
  EXPECT_FALSE(sensor().powered());
  EXPECT_EQ(sensor().timing, 0x02) << "timing unchanged";
}

INSTANTIATE_TEST_SUITE_P(
    Misuses, Protocol,
    ::testing::Values(Misuse{"control without the command bit", false, 0x00, 0x03},
                      Misuse{"control value other than on or off", false, 0x80, 0x01},
                      Misuse{"reserved timing bits", false, 0x81, 0x41},
                      Misuse{"word bit in the command byte", false, 0xA0, 0x03},
                      Misuse{"a register the model does not have", false, 0x86, 0x00},
                      Misuse{"data read without the command bit", true, 0x0C, 0},
                      Misuse{"word read of another register", true, 0x8E, 0}),
    [](const ::testing::TestParamInfo<Misuse>& i) {
      // googletest takes only letters, digits and underscores in a test name, so "reserved timing
      // bits" becomes "reserved_timing_bits".
      std::string name = i.param.what;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// count is left alone here, so that the lid decides between dark_count and bright_count. The
// levels are twice those counts.
TEST_F(SimSensorTest, LidShutIsDarkLidOpenIsBright) {
  const int fd = open_bus();
  const int shut = light_get(fd);
  EXPECT_EQ(light_detection(), 0);
  w().bin().lid_open = true;
  const int open = light_get(fd);
  EXPECT_EQ(light_detection(), 1);
  EXPECT_EQ(shut, 2 * sensor().dark_count);
  EXPECT_EQ(open, 2 * sensor().bright_count);
  EXPECT_GT(open, shut + 2) << "the collection must see the lid open";
}

TEST_F(SimSensorTest, MissingBusFailsSetUpWithOneErrorLine) {
  sensor().bus_present = false;
  // The capture must start before the set-up call that writes the line. That call is made directly
  // because open_bus() expects a valid handle.
  testkit::FdCapture err(STDERR_FILENO);
  EXPECT_EQ(wiringPiI2CSetup(LIGHT_I2C_ADDRESS), -1);
  EXPECT_EQ(err.stop(), std::string("i2c: cannot open ") + sim::kSimI2cBusPath + ": " +
                            std::strerror(ENOENT) + "\n");
}

TEST_F(SimSensorTest, NothingAnswersOnAnotherAddressOrWhileDisconnected) {
  sensor().count = 9;
  const int other = open_bus(0x29);
  EXPECT_EQ(wiringPiI2CWriteReg8(other, kControl, 0x03), -1);
  EXPECT_FALSE(sensor().powered());

  const int fd = open_bus();
  ASSERT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x03), 0);
  sensor().connected = false;
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), -1);
  EXPECT_EQ(errno, ENXIO);
  sensor().connected = true;
  // 500 ms is longer than the 402 ms default, so a 0 now cannot come from an unfinished
  // integration: the sensor must have lost its power.
  w().wait(500000);
  EXPECT_EQ(wiringPiI2CReadReg16(fd, kData0), 0) << "lost its power while disconnected";
  EXPECT_TRUE(sensor().protocol_errors.empty());
}

TEST_F(SimSensorTest, ClosedOrForeignHandleIsRefused) {
  const int fd = open_bus();
  close(fd);
  EXPECT_EQ(wiringPiI2CWriteReg8(fd, kControl, 0x03), -1);
  EXPECT_EQ(errno, EBADF);
  // Standard input is a descriptor that wiringPiI2CSetup did not give out, so a write through it
  // must not reach the sensor.
  EXPECT_EQ(wiringPiI2CWriteReg8(STDIN_FILENO, kControl, 0x03), -1);
  EXPECT_FALSE(sensor().powered());
}

}  // namespace
