/* The light module against the simulated TSL2561-type sensor: levels,
 * failed reads, the order of the bus transactions and the handles it opens. */
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "sensors/i2c.h"
#include "sensors/light.h"
#include "tests/testkit/open_fds.h"
#include "tests/testkit/testkit.h"

namespace {

class LightTest : public testkit::SimTest {
 protected:
  sim::LightSensor& sensor() { return w().light_sensor(); }
  int open_sensor() {
    const int fd = wiringPiI2CSetup(LIGHT_I2C_ADDRESS);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    EXPECT_TRUE(sensor().protocol_errors.empty())
        << "first protocol error: " << sensor().protocol_errors.front();
    for (int fd : fds_) close(fd);
    testkit::SimTest::TearDown();
  }
  // The bus calls and the delay, as "name(values) -> ret @t" (how the delay
  // waits is the clock's business; when the next call comes shows it).
  std::vector<std::string> bus_calls() const {
    std::vector<std::string> out;
    for (const sim::Call& c : sim::world().trace().calls())
      if (c.name.starts_with("wiringPi") || c.name == "delay")
        out.push_back(c.text() + " -> " + std::to_string(static_cast<int>(c.ret)) + " @" +
                      std::to_string(c.t_us));
    return out;
  }

 private:
  std::vector<int> fds_;
};

struct LevelCase {
  int count;
  int level;
  int detected;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << "count " << c.count << ": level " << c.level << ", detected " << c.detected;
}

class Levels : public LightTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Levels, LevelIsTwiceTheCountAndDetectionNeedsMoreThanNine) {
  const auto [count, level, detected] = GetParam();
  sensor().count = count;
  const int fd = open_sensor();
  EXPECT_EQ(light_get(fd), level);
  EXPECT_EQ(light_detection(), detected);
  EXPECT_FALSE(sensor().powered());
}

INSTANTIATE_TEST_SUITE_P(Counts, Levels,
                         ::testing::Values(LevelCase{0, 0, 0}, LevelCase{4, 8, 0},
                                           LevelCase{5, 10, 1}, LevelCase{65535, 131070, 1}),
                         [](const ::testing::TestParamInfo<LevelCase>& i) {
                           return "count" + std::to_string(i.param.count);
                         });

TEST_F(LightTest, FailedReadIsReportedAndTheSensorStillPoweredDown) {
  sensor().count = 65535;  // what a failure used to look like
  const int fd = open_sensor();
  sensor().fail_reads = 1;
  EXPECT_EQ(light_get(fd), -1);
  const sim::Call& last = trace().calls().back();
  EXPECT_EQ(last.name, "wiringPiI2CWriteReg8");
  EXPECT_EQ(last.values(), (std::vector<double>{static_cast<double>(fd), 0x80, 0x00}));
  EXPECT_FALSE(sensor().powered());
  // The handle still serves the next reading.
  EXPECT_EQ(light_get(fd), 131070);

  sensor().fail_reads = 1;
  EXPECT_EQ(light_detection(), 0);
  EXPECT_EQ(trace().calls().back().values().at(2), 0x00);
  EXPECT_FALSE(sensor().powered());
}

TEST_F(LightTest, SupplyBackOnlyAfterThePowerUpIsAFailedReading) {
  sensor().count = 40;
  const int fd = open_sensor();
  // Nothing answers the power-up and timing writes; the supply is back
  // 100 ms into the wait, and the read then finds the sensor off: a dark 0.
  sensor().connected = false;
  w().at(w().now_us() + 100000, [](sim::World& world) { world.light_sensor().connected = true; });
  EXPECT_EQ(light_get(fd), -1);
  const auto reads = trace().named("wiringPiI2CReadReg16");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].ret, 0) << "the read itself went through";
  EXPECT_EQ(trace().calls().back().values(),
            (std::vector<double>{static_cast<double>(fd), 0x80, 0x00}));
  EXPECT_FALSE(sensor().powered());
  // Once the sensor answers again, the next reading is real.
  EXPECT_EQ(light_get(fd), 80);
}

TEST_F(LightTest, EveryReadingOnOneHandleRepeatsTheWholeSequence) {
  sensor().count = 7;
  const int fd = open_sensor();
  w().trace().clear();
  const std::int64_t t0 = w().now_us();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(light_get(fd), 14);

  std::vector<std::string> want;
  const std::string f = std::to_string(fd);
  for (int k = 0; k < 3; ++k) {
    const std::string start = std::to_string(t0 + k * 500000);
    const std::string end = std::to_string(t0 + (k + 1) * 500000);
    want.push_back("wiringPiI2CWriteReg8(" + f + ", 128, 3) -> 0 @" + start);
    want.push_back("wiringPiI2CWriteReg8(" + f + ", 129, 1) -> 0 @" + start);
    want.push_back("delay(500) -> 0 @" + start);
    want.push_back("wiringPiI2CReadReg16(" + f + ", 140) -> 7 @" + end);
    want.push_back("wiringPiI2CWriteReg8(" + f + ", 128, 0) -> 0 @" + end);
  }
  EXPECT_EQ(bus_calls(), want);
}

using testkit::open_descriptors;

TEST_F(LightTest, DetectionReleasesItsHandleEveryTime) {
  sensor().count = 5;
  const int before = open_descriptors();
  ASSERT_GT(before, 0);
  int detected = 0;
  for (int k = 0; k < 1000; ++k) detected += light_detection();
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_EQ(detected, 1000);
  EXPECT_EQ(trace().count("wiringPiI2CSetup"), 1000u);
  EXPECT_EQ(w().now_us(), 1000 * 500000LL);
}

}  // namespace
