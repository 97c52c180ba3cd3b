/* The avoidance manoeuvre against the simulated controller: the return run
 * in every case, the early returns of each loop, and the robot back where
 * the manoeuvre began. */
#include <cmath>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "avoid/routine_avoid.h"
#include "common/robot.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

using Request = std::vector<double>;
using testkit::values_of;

const std::string kStart = "\n 回避ルーチン開始\n";
const std::string kBack = "回避モード : 後退\n";
const std::string kAhead = "回避モード : 直進\n";
const std::string kAlarmStop = "ぶつかりそうな為停止\n";
const std::string kClear = "障害物なしを確認\n";
const std::string kReturn = "復帰開始\n";
const std::string kDone = "復帰終わり\n";

const Request kStop = {0, 0, 0};

// In free space the evasive run of 35 at 30 ends at 1.167 s, the 2 s pause
// after the announcement at 3.167 s, the return run of 35 at 20 at 4.917 s.
constexpr std::int64_t kEvasiveEnd = 1'167'000;
constexpr std::int64_t kPauseEnd = 3'167'000;

class AvoidTest : public testkit::SimTest {
 protected:
  sim::Config config() const override { return testkit::open_room(); }
  std::vector<Request> runs() { return values_of(trace(), "request_set_runmode"); }
  // Every call recorded at or after t.
  std::vector<sim::Call> calls_from(std::int64_t t) {
    std::vector<sim::Call> out;
    for (const sim::Call& c : trace().calls())
      if (c.t_us >= t) out.push_back(c);
    return out;
  }
  std::int64_t time_of(const Request& run) {
    for (const sim::Call& c : trace().named("request_set_runmode"))
      if (c.values() == run) return c.t_us;
    return -1;
  }
};

struct ReturnCase {
  const char* name;
  int code;
  int alarm;  // ultrasonic code at the first poll pass; 0: none
  std::string log;
  std::vector<Request> runs;
  int dist_ref;  // when the return run is requested
  friend void PrintTo(const ReturnCase& c, std::ostream* os) { *os << c.name; }
};

class ReturnRun : public AvoidTest, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnRun, GoesBackOverTheDistanceMovedAndEndsWhereItBegan) {
  const ReturnCase& c = GetParam();
  if (c.alarm) sim::script_ultrasonic(w(), 1'000'000, 1'000'001, {50, 50, 50, 50, c.alarm});
  stop_flag = 5;

  EXPECT_EQ(routine_avoid(c.code), 0);

  EXPECT_EQ(log(), c.log);
  EXPECT_EQ(runs(), c.runs);
  EXPECT_EQ(dist_ref, c.dist_ref);
  EXPECT_EQ(stop_flag, 0);
  EXPECT_EQ(battery_flag, 0);
  EXPECT_EQ(values_of(trace(), "speak"), std::vector<Request>{{1}});
  EXPECT_EQ(trace().count("clear_run_flag"), 2u);
  if (c.alarm) {
    EXPECT_EQ(time_of(kStop), 1'001'000) << "stopped at the first poll pass";
  }
  // Back where it began: the read-back distance is whole cm, and the stop
  // comes 1 ms after it.
  EXPECT_NEAR(w().pose().x, 300, 0.05);
  EXPECT_NEAR(w().pose().y, 200, 1e-9);
  EXPECT_EQ(w().drive().mode, 0);
  EXPECT_EQ(w().now_us(), trace().named("request_set_runmode").back().t_us + 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnRun,
    ::testing::Values(ReturnCase{"FrontCompleted",
                                 1,
                                 0,
                                 kStart + kBack + kClear + kReturn + kDone,
                                 {{1, 30, -35}, {1, 20, 35}, kStop},
                                 -35},
                      ReturnCase{"FrontAlarmStop",
                                 1,
                                 1,
                                 kStart + kBack + kAlarmStop + kClear + kReturn + kDone,
                                 {{1, 30, -35}, kStop, {1, 20, 30}, kStop},
                                 -30},
                      ReturnCase{"RearCompleted",
                                 2,
                                 0,
                                 kStart + kAhead + kClear + kReturn + kDone,
                                 {{1, 30, 35}, {1, 20, -35}, kStop},
                                 35},
                      ReturnCase{"RearAlarmStop",
                                 2,
                                 2,
                                 kStart + kAhead + kAlarmStop + kClear + kReturn + kDone,
                                 {{1, 30, 35}, kStop, {1, 20, -30}, kStop},
                                 30}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Backing away from an obstacle in front into one 12 cm behind: the drive
// stops at contact, the rear alarm stops the run, and the wait lasts until
// the obstacle behind has gone.
TEST_F(AvoidTest, AlarmStopReadsTheDistanceCoveredAndWaitsForTheObstacleToGo) {
  sim::place_obstacle(w(), {300 - sim::kRobotRadius - 12 - 10, 200, 10}, 0, 6'000'000);

  EXPECT_EQ(routine_avoid(1), 0);

  EXPECT_EQ(log(), kStart + kBack + kAlarmStop + kClear + kReturn + kDone);
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 30, -35}, kStop, {1, 20, 12}, kStop}));
  const auto& c = trace().calls();
  std::size_t i = 0;
  while (i < c.size() && !(c[i].name == "uss_detection" && c[i].ret > 0)) ++i;
  ASSERT_LT(i + 6, c.size());
  EXPECT_EQ(c[i].t_us, 1'000'000);
  EXPECT_EQ(c[i + 1].name, "request_get_runmode");
  EXPECT_EQ(c[i + 1][2], -12);
  EXPECT_EQ(c[i + 2].text(), "usleep(1000)");
  EXPECT_EQ(c[i + 3].text(), "request_set_runmode(0, 0, 0)");
  EXPECT_EQ(c[i + 4].name, "clear_run_flag");
  EXPECT_EQ(c[i + 5].text(), "speak(1)");
  EXPECT_EQ(c[i + 6].text(), "sleep(2)");
  EXPECT_EQ(time_of({1, 20, 12}), 6'000'000);
  EXPECT_EQ(trace().count("speak"), 1u);
  EXPECT_NEAR(w().pose().x, 300, 1e-9);
}

TEST_F(AvoidTest, NegativeUltrasonicIsNoAlarmAndNoAllClear) {
  sim::script_ultrasonic(w(), 0, 4'000'000, {100, 100, 100, 100, -1});

  EXPECT_EQ(routine_avoid(1), 0);

  EXPECT_EQ(log(), kStart + kBack + kClear + kReturn + kDone);
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 30, -35}, {1, 20, 35}, kStop}));
  EXPECT_EQ(time_of({1, 20, 35}), 4'000'000);
  EXPECT_EQ(trace().named("speak").at(0).t_us, kEvasiveEnd);
  EXPECT_EQ(trace().count("speak"), 1u);
}

class UnknownCode : public AvoidTest, public ::testing::WithParamInterface<int> {};

TEST_P(UnknownCode, OnlyTheClosingSteps) {
  stop_flag = 1;
  dist_ref = 99;
  EXPECT_EQ(routine_avoid(GetParam()), 0);
  EXPECT_EQ(log(), kStart + kDone);
  EXPECT_EQ(runs(), std::vector<Request>{kStop});
  EXPECT_EQ(stop_flag, 0);
  EXPECT_EQ(dist_ref, 99);
  EXPECT_EQ(trace().count("clear_run_flag"), 0u);
  EXPECT_EQ(trace().count("speak"), 0u);
  EXPECT_EQ(w().now_us(), 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(Codes, UnknownCode, ::testing::Values(0, 3, -1));

TEST_F(AvoidTest, QuitAtEntryFrontReturnsBeforeAnyRun) {
  quit_flag = 1;
  EXPECT_EQ(routine_avoid(1), 0);
  EXPECT_EQ(log(), kStart);
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(w().now_us(), 0);
}

TEST_F(AvoidTest, QuitAtEntryRearStartsTheRunAndLeavesItGoing) {
  quit_flag = 1;
  EXPECT_EQ(routine_avoid(2), 0);
  EXPECT_EQ(log(), kStart + kAhead);
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 30, 35}}));
  EXPECT_EQ(w().now_us(), 1'000'000);
  EXPECT_EQ(w().drive().mode, 1);
  EXPECT_EQ(trace().count("clear_run_flag"), 0u);
}

// Quit or a battery reading, arriving in one of the three loops.
enum class Loop { kEvasive, kWait, kReturnRun };

struct Cause {
  const char* name;
  bool quit;
  double volts;
  int battery_flag;  // expected
  bool ends;         // the manoeuvre ends there
  // The collection's second limit, as a controller may have set it: the
  // manoeuvre keeps its own 5.0 whatever it reads.
  double bat = 5.0;
  friend void PrintTo(const Cause& c, std::ostream* os) { *os << c.name; }
};

const Cause kCauses[] = {
    {"Quit", true, 0, 0, true},
    {"Volts2_1", false, 2.1, 1, true},  // above the drive's own cut-off
    {"Volts2_5", false, 2.5, 1, true},
    {"Volts5_0", false, 5.0, 2, true},
    {"Volts5_01", false, 5.01, 0, false},
    {"Volts4_0BatLowered", false, 4.0, 2, true, 3.0},
    {"Volts5_0BatLowered", false, 5.0, 2, true, 2.5},
    {"Volts6_0BatRaised", false, 6.0, 0, false, 8.0},
};

class EarlyReturn : public AvoidTest,
                    public ::testing::WithParamInterface<std::tuple<Loop, int, Cause>> {};

TEST_P(EarlyReturn, EndsAtTheNextPassWithoutStopping) {
  const auto [loop, code, cause] = GetParam();
  bat = cause.bat;
  // Each moment falls inside the loop's stretch of a free-space manoeuvre.
  const std::int64_t t = loop == Loop::kEvasive ? 500'000
                         : loop == Loop::kWait  ? 2'000'000
                                                : 4'000'000;
  if (cause.quit)
    w().at(t, [](sim::World&) { quit_flag = 1; });
  else
    sim::battery_sag_at(w(), t, cause.volts);

  EXPECT_EQ(routine_avoid(code), 0);
  EXPECT_EQ(battery_flag, cause.battery_flag);

  const std::string mode = code == 1 ? kBack : kAhead;
  if (!cause.ends) {
    EXPECT_EQ(log(), kStart + mode + kClear + kReturn + kDone);
    EXPECT_EQ(runs().size(), 3u);
    return;
  }
  EXPECT_EQ(log(), kStart + mode + (loop == Loop::kReturnRun ? kClear + kReturn : ""));
  const std::size_t announced = loop == Loop::kEvasive ? 0 : 1;
  EXPECT_EQ(trace().count("speak"), announced);
  EXPECT_EQ(trace().count("clear_run_flag"), announced);
  // Nothing after the cause but the battery reading that saw it.
  const auto after = calls_from(t);
  if (cause.quit) {
    EXPECT_TRUE(after.empty()) << after.front().text();
  } else {
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].name, "request_get_batt");
    EXPECT_EQ(after[0][0], cause.volts);
  }
  EXPECT_EQ(time_of(kStop), -1) << "no stop request";
  EXPECT_EQ(w().drive().mode, loop == Loop::kWait ? 0 : 1) << "a run in progress goes on";
  if (loop == Loop::kWait) {
    EXPECT_EQ(w().now_us(), kPauseEnd);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, EarlyReturn,
    ::testing::Combine(::testing::Values(Loop::kEvasive, Loop::kWait, Loop::kReturnRun),
                       ::testing::Values(1, 2), ::testing::ValuesIn(kCauses)),
    [](const auto& param_info) {
      const Loop loop = std::get<0>(param_info.param);
      const char* l = loop == Loop::kEvasive ? "Evasive" : loop == Loop::kWait ? "Wait" : "Return";
      return std::string(l) + "Type" + std::to_string(std::get<1>(param_info.param)) +
             std::get<2>(param_info.param).name;
    });

}  // namespace
