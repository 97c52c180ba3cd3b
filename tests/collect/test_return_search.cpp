/* The return to the patrol route: the switch classification, the back-off
 * bookkeeping across avoidance manoeuvres, quit and battery, and the robot
 * standing where the back-off plan says, in the simulated world. */
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "collect/alarms.h"
#include "collect/collect_module.h"
#include "collect/return_search.h"
#include "common/robot.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

using collect_module::dist_move;
using collect_module::io_sw_detection;
using collect_module::return_search;
using Request = std::vector<double>;
using testkit::values_of;

const Request kStop = {0, 0, 0};
constexpr double kStartX = 400, kStartY = 200;

// The log and the requests of one avoidance manoeuvre in free space.
std::string avoid_log(int code) {
  return std::string("\n 回避ルーチン開始\n") +
         (code == 1 ? "回避モード : 後退\n" : "回避モード : 直進\n") +
         "障害物なしを確認\n復帰開始\n復帰終わり\n";
}
std::vector<Request> avoid_runs(int code) {
  const double d = code == 1 ? -35 : 35;
  return {{1, 30, d}, {1, 20, -d}, kStop};
}

enum Sensor { kSwitch, kUltrasonic };

struct Interruption {
  Sensor sensor;
  int code;   // 1 front, 2 rear
  int run;    // the back-off run it interrupts (its requested distance)
  int after;  // raised at the first check at which that run has covered this much
  int sends;  // the back-off run sent after it; 0: the back-off is complete
};

class ReturnTest : public testkit::SimTest {
 protected:
  sim::Config config() const override {
    sim::Config c;
    c.start = sim::Pose{kStartX, kStartY, 0};
    c.targets = {{550, 350, 10}};
    c.battery_drain_per_hour = 0;
    return c;
  }
  void SetUp() override {
    testkit::SimTest::SetUp();
    dist_move = 100;
    collect_module::run_state = 0;
    cir_dir = 7;
    circle_flag = 1;
  }
  std::vector<Request> runs() { return values_of(trace(), "request_set_runmode"); }
  std::int64_t time_of(const std::string& text) {
    for (const sim::Call& c : trace().calls())
      if (c.text() == text) return c.t_us;
    return -1;
  }
  // Scripts each alarm over the geometry of the (free) room.
  void script(const std::vector<Interruption>& alarms) {
    auto fired = std::make_shared<std::vector<bool>>(alarms.size());
    auto due = [alarms, fired](const sim::World& world, Sensor sensor) {
      const sim::Drive& d = world.drive();
      for (std::size_t k = 0; k < alarms.size(); ++k) {
        const Interruption& a = alarms[k];
        if ((*fired)[k] || a.sensor != sensor || d.amount != a.run || d.done < a.after) continue;
        (*fired)[k] = true;
        return a.code;
      }
      return 0;
    };
    w().switch_script = [due](const sim::World& world) {
      sim::SwitchReport s = sim::switches_geometry(world);
      const int code = due(world, kSwitch);
      if (code) s[code == 1 ? 1 : 6] = 0;
      return s;
    };
    w().uss_script = [due](const sim::World& world) {
      sim::UltrasonicReport r = sim::ultrasonic_geometry(world);
      if (const int code = due(world, kUltrasonic)) r.code = code;
      return r;
    };
  }
  // Where the robot stands, along and across its starting heading of 0.
  double backed() { return kStartX - w().pose().x; }
  double across() { return w().pose().y - kStartY; }
};

// ---- contact-switch classification ----

struct SwitchCase {
  sim::SwitchReport sw;
  int code;
};

class SwitchClass : public ReturnTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchClass, FrontWinsThenRear) {
  w().switch_script = [s = GetParam().sw](const sim::World&) { return s; };
  EXPECT_EQ(io_sw_detection(), GetParam().code);
  EXPECT_EQ(trace().count("io_get_sw"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Readings, SwitchClass,
                         ::testing::Values(SwitchCase{{1, 1, 1, 1, 1, 1, 1, 1}, 0},
                                           SwitchCase{{0, 1, 1, 1, 1, 1, 1, 1}, 1},
                                           SwitchCase{{1, 1, 1, 0, 1, 1, 1, 1}, 1},
                                           SwitchCase{{1, 1, 1, 1, 0, 1, 1, 1}, 2},
                                           SwitchCase{{1, 1, 1, 1, 1, 1, 1, 0}, 2},
                                           SwitchCase{{0, 1, 1, 1, 0, 1, 1, 1}, 1},
                                           SwitchCase{{2, 5, -1, 9, 1, 3, 1, 7}, 0}));

// ---- the back-off without interruptions ----

TEST_F(ReturnTest, BacksOffPollsOnceASecondThenTurnsByTheCurrentBearing) {
  // 100 cm at 20 cm/s ends at 5 s; the bearing changes under the routine.
  w().at(3'000'000, [](sim::World&) { cir_dir = -12; });

  EXPECT_EQ(return_search(), 0);

  EXPECT_EQ(log(), "巡回ルートへ戻る\ncir_dir = -12\n");
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 20, -100}, kStop, {2, 30, -12}}));
  // Passes check at 1.000, 2.001, 3.002, 4.003 s and poll 1 s later; the
  // poll at 5.003 s is the first to find the run ended.
  const auto checks = trace().named("io_get_sw");
  ASSERT_EQ(checks.size(), 4u);
  EXPECT_EQ(checks[0].t_us, 1'000'000);
  EXPECT_EQ(checks[3].t_us, 4'003'000);
  EXPECT_EQ(trace().count("uss_detection"), 4u);
  EXPECT_EQ(time_of("request_set_runmode(0, 0, 0)"), 5'003'000);
  EXPECT_EQ(time_of("request_set_runmode(2, 30, -12)"), 6'003'000);
  EXPECT_EQ(w().now_us(), 11'003'000);
  EXPECT_EQ(circle_flag, 0);
  EXPECT_EQ(battery_flag, 0);
  EXPECT_EQ(avoid_flag, 0);
  EXPECT_EQ(dist_move, 100);
  EXPECT_NEAR(backed(), 100, 1e-9);
  EXPECT_NEAR(w().pose().heading, 360 - 12, 1e-9);
}

TEST_F(ReturnTest, ZeroDistanceTurnsAtTheFirstPoll) {
  dist_move = 0;
  EXPECT_EQ(return_search(), 0);
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 20, 0}, kStop, {2, 30, 7}}));
  EXPECT_EQ(time_of("request_set_runmode(0, 0, 0)"), 2'000'000);
  EXPECT_NEAR(backed(), 0, 1e-9);
  EXPECT_NEAR(w().pose().heading, 7, 1e-9);
  EXPECT_EQ(circle_flag, 0);
}

// ---- interruptions: bookkeeping, log, requests and the robot's place ----

struct BackoffCase {
  const char* name;
  int dist_move;
  std::vector<Interruption> alarms;
  friend void PrintTo(const BackoffCase& c, std::ostream* os) { *os << c.name; }
};

// Speed 25 puts the checks of a run at whole multiples of 25 cm.
constexpr int kSpeed = 25;

class Backoff : public ReturnTest, public ::testing::WithParamInterface<BackoffCase> {};

TEST_P(Backoff, EndsBackByTheDistanceAndTurnedByTheBearing) {
  const BackoffCase& c = GetParam();
  speed_str = kSpeed;
  dist_move = c.dist_move;
  script(c.alarms);

  EXPECT_EQ(return_search(), 0);

  std::string want_log = "巡回ルートへ戻る\n";
  std::vector<Request> want_runs = {{1, kSpeed, -static_cast<double>(c.dist_move)}};
  for (const Interruption& a : c.alarms) {
    const char* line = a.sensor == kSwitch
                           ? (a.code == 1 ? "前方スイッチ反応=1\n" : "後方スイッチ反応\n")
                           : (a.code == 1 ? "前方超音波反応\n" : "後方超音波反応\n");
    want_log += line + avoid_log(a.code);
    want_runs.push_back(kStop);
    for (const Request& r : avoid_runs(a.code)) want_runs.push_back(r);
    want_runs.push_back(a.sends ? Request{1, kSpeed, static_cast<double>(a.sends)} : kStop);
  }
  want_log += "cir_dir = 7\n";
  want_runs.push_back(kStop);
  want_runs.push_back({2, 30, 7});
  EXPECT_EQ(log(), want_log);
  EXPECT_EQ(runs(), want_runs);
  EXPECT_EQ(circle_flag, 0);
  EXPECT_EQ(dist_move, c.dist_move);

  // Each interrupted run is read back in whole cm; the manoeuvres in free
  // space come back exactly.
  EXPECT_NEAR(backed(), c.dist_move, 1.0 * static_cast<double>(c.alarms.size()) + 1e-9);
  EXPECT_NEAR(across(), 0, 1e-9);
  EXPECT_NEAR(w().pose().heading, 7, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Backoff,
    ::testing::Values(
        BackoffCase{"None", 300, {}},
        BackoffCase{"RearSwitch", 300, {{kSwitch, 2, -300, 100, -200}}},
        BackoffCase{"FrontSwitch", 300, {{kSwitch, 1, -300, 100, -200}}},
        BackoffCase{"TwoAfter100And50",
                    300,
                    {{kSwitch, 2, -300, 100, -200}, {kUltrasonic, 1, -200, 50, -150}}},
        BackoffCase{"ContactAndUltrasonicInOnePass",
                    300,
                    {{kSwitch, 2, -300, 100, -200}, {kUltrasonic, 2, -200, 25, -175}}},
        // The rest of 25 has just ended when the same pass tests the
        // ultrasonic sensors: the sum is the whole distance, so a stop.
        BackoffCase{"SumReachesTheDistanceExactly",
                    125,
                    {{kSwitch, 1, -125, 100, -25}, {kUltrasonic, 2, -25, 25, 0}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ReturnTest, TwoReactionsInOnePassSleepTwoSecondsBeforeItsPoll) {
  // At 20 cm/s the second check finds 40 cm covered; the ultrasonic test of
  // the same pass comes 1 s after the rest of 60 was sent.
  script({{kSwitch, 2, -100, 40, -60}, {kUltrasonic, 2, -60, 20, -40}});

  return_search();

  const auto& c = trace().calls();
  std::size_t first = 0, second = 0;
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (c[k].text() == "request_set_runmode(1, 20, -60)") first = k;
    if (c[k].text() == "request_set_runmode(1, 20, -40)") second = k;
  }
  ASSERT_GT(first, 0u);
  ASSERT_GT(second, first);
  for (std::size_t k = first; k < second; ++k) EXPECT_NE(c[k].name, "io_get_sw") << k;
  EXPECT_EQ(c[second + 1].text(), "sleep(1)");
  EXPECT_EQ(c[second + 2].text(), "sleep(1)");
  EXPECT_EQ(c[second + 3].name, "request_get_runmode");
  EXPECT_EQ(dist_tmp, -20);
  EXPECT_NEAR(backed(), 100, 2.0);
}

// ---- quit and battery during the back-off ----

struct EndCase {
  const char* name;
  std::int64_t at_us;
  bool quit;
  double volts;      // from at_us on (quit: unchanged)
  double bat_limit;  // the second limit, set at at_us
  int battery_flag;  // expected
  bool completes;    // the back-off and the turn still happen
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }
};

class EndsEarly : public ReturnTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndsEarly, WithoutStopOrTurn) {
  const EndCase& c = GetParam();
  if (c.quit) {
    w().at(c.at_us, [](sim::World&) { quit_flag = 1; });
  } else {
    sim::battery_sag_at(w(), c.at_us, c.volts);
    w().at(c.at_us, [limit = c.bat_limit](sim::World&) { bat = limit; });
  }

  EXPECT_EQ(return_search(), 0);
  EXPECT_EQ(battery_flag, c.battery_flag);
  if (c.completes) {
    EXPECT_EQ(circle_flag, 0);
    EXPECT_EQ(runs().back(), (Request{2, 30, 7}));
    return;
  }
  EXPECT_EQ(log(), "巡回ルートへ戻る\n");
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 20, -100}}));
  EXPECT_EQ(circle_flag, 1);
  EXPECT_EQ(w().drive().mode, 1) << "the back-off run goes on";
  const sim::Call& last = trace().calls().back();
  if (c.quit) {
    EXPECT_TRUE(last.name == "usleep" || last.name == "sleep") << last.text();
  } else {
    EXPECT_EQ(last.name, "request_get_batt");
    EXPECT_EQ(last[0], c.volts);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndsEarly,
    ::testing::Values(EndCase{"QuitAtEntry", 500'000, true, 0, 5.0, 0, false},
                      EndCase{"QuitInTheLoop", 2'500'000, true, 0, 5.0, 0, false},
                      EndCase{"Volts2_5", 2'500'000, false, 2.5, 5.0, 1, false},
                      EndCase{"Volts5_0", 2'500'000, false, 5.0, 5.0, 2, false},
                      EndCase{"Volts5_01", 2'500'000, false, 5.01, 5.0, 0, true},
                      EndCase{"SecondLimitReadAfresh", 2'500'000, false, 5.5, 6.0, 2, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ReturnTest, QuitDuringAManoeuvreSendsTheRestButNeitherStopsNorTurns) {
  sim::script_switches(w(), 2'001'000, 2'001'001, {1, 1, 1, 1, 0, 1, 1, 1});
  w().at(2'500'000, [](sim::World&) { quit_flag = 1; });

  return_search();

  EXPECT_EQ(log(), "巡回ルートへ戻る\n後方スイッチ反応\n\n 回避ルーチン開始\n回避モード : 直進\n");
  EXPECT_EQ(runs(), (std::vector<Request>{{1, 20, -100}, kStop, {1, 30, 35}, {1, 20, -60}}));
  EXPECT_EQ(circle_flag, 1);
  EXPECT_EQ(w().drive().mode, 1);
}

// ---- in the world: real obstacles that come and go ----

struct WorldCase {
  const char* name;
  sim::Obstacle obstacle;
  std::int64_t from_us, until_us;
  std::string alarm_line;
  friend void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }
};

class InTheWorld : public ReturnTest, public ::testing::WithParamInterface<WorldCase> {};

TEST_P(InTheWorld, ObstacleOnTheWayBackIsAvoidedAndTheRobotEndsOnPlan) {
  const WorldCase& c = GetParam();
  sim::place_obstacle(w(), c.obstacle, c.from_us, c.until_us);
  dist_move = 200;

  return_search();

  const std::string l = log();
  EXPECT_EQ(l.rfind("巡回ルートへ戻る\n" + c.alarm_line + "\n 回避ルーチン開始\n", 0), 0u) << l;
  EXPECT_NE(l.find("復帰終わり\n"), std::string::npos);
  EXPECT_EQ(l.substr(l.size() - 12), "cir_dir = 7\n");
  EXPECT_EQ(circle_flag, 0);
  EXPECT_NEAR(backed(), 200, 1.5);
  EXPECT_NEAR(across(), 0, 1e-9);
  EXPECT_NEAR(w().pose().heading, 7, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, InTheWorld,
    ::testing::Values(
        // On the line behind: heard by the rear ultrasonic sensor 15 cm off.
        WorldCase{"BehindOnTheLine", {250, 200, 15}, 0, 8'000'000, "後方超音波反応\n"},
        // Off the line behind: no echo, the rear rim touches it.
        WorldCase{"BehindOffTheLine", {250, 230, 12}, 0, 9'000'000, "後方スイッチ反応\n"},
        // Someone steps up close in front while the robot backs away.
        WorldCase{"SteppingUpInFront", {375, 200, 15}, 3'500'000, 6'000'000, "前方超音波反応\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
