/* Whole visits in the geometric world: patrol, approach, the person at the
 * target, fullness, the return to the route -- the robot's own moves and the
 * controller's view of how each visit ended. */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

#include "collect/routine_trash_detection.h"
#include "common/robot.h"
#include "search/routine_search.h"
#include "sim/controller/controller.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/testkit.h"

namespace {

using sim::Outcome;
using sim::Visitor;

double heading_gap(double a, double b) { return std::fabs(sim::normalize_deg(a - b)); }

class WorldVisit : public testkit::SimTest {
 protected:
  sim::World& world(std::uint64_t seed, std::vector<Visitor> who, double fill = 0.3,
                    sim::CameraMode camera = sim::CameraMode::kGeometric) {
    sim::Config c;
    c.camera_mode = camera;
    c.seed = seed;
    c.epoch += static_cast<std::int64_t>(seed) * 86400;
    c.trace = false;  // long waits: keep only the count
    c.visit.visitors = std::move(who);
    c.visit.bin_fill = fill;
    return rebuild(c);
  }
};

TEST_F(WorldVisit, VisitFromASeededStartEndsBackOnThePatrolHeading) {
  // Seeds whose patrol sees the target with the front camera off the axis
  // (and not at the very edge of its range, where the rendered camera's size
  // measure falls to 3 once the target is centred: the approach loses it).
  struct Start {
    sim::CameraMode camera;
    std::uint64_t seed;
  };
  const Start starts[] = {{sim::CameraMode::kGeometric, 1},  {sim::CameraMode::kGeometric, 2},
                          {sim::CameraMode::kGeometric, 11}, {sim::CameraMode::kRendered, 1},
                          {sim::CameraMode::kRendered, 3},   {sim::CameraMode::kRendered, 14}};
  for (const auto [camera, seed] : starts) {
    SCOPED_TRACE("seed " + std::to_string(seed) +
                 (camera == sim::CameraMode::kRendered ? ", rendered" : ", geometric"));
    sim::World& w = world(seed, {Visitor::kDrop}, 0.65, camera);
    const std::size_t from = log().size();
    routine_search();
    ASSERT_EQ(circle_flag, 1);
    // A front sighting turned the robot by -cir_dir on the spot.
    ASSERT_NE(log().find("前方に赤色を認識", from), std::string::npos);
    ASSERT_NE(cir_dir, 0);
    const sim::Pose turned = w.pose();
    const double patrol_heading = turned.heading + cir_dir;

    routine_trash_detection();

    const std::string out = log().substr(from);
    EXPECT_NE(out.find("ゴミの前まできた"), std::string::npos);
    EXPECT_NE(out.find("ふた閉じた"), std::string::npos);
    EXPECT_NE(out.find("満杯だった"), std::string::npos);
    EXPECT_NE(out.find("満杯じゃない"), std::string::npos);
    EXPECT_NE(out.find("巡回ルートへ戻る"), std::string::npos);
    EXPECT_EQ(circle_flag, 0);
    EXPECT_EQ(escape_flag, 0);
    EXPECT_EQ(w.bin().fill, 0) << "the person emptied the full bin";
    // Backed out by the distance driven (the read-back is whole cm) and
    // turned back by cir_dir.
    EXPECT_NEAR(w.pose().x, turned.x, 1.0);
    EXPECT_NEAR(w.pose().y, turned.y, 1.0);
    EXPECT_LT(heading_gap(w.pose().heading, patrol_heading), 1e-6);
  }
}

TEST_F(WorldVisit, DefaultScenarioFillsTheBinOnTheSecondVisit) {
  sim::World& w = world(7, {Visitor::kDrop, Visitor::kDrop, Visitor::kDrop});
  const sim::Summary s = sim::run_visits(w, 3);
  EXPECT_EQ(s.visits, 3);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kCollected)], 2);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kFull)], 1);
  EXPECT_EQ(s.notifications, 1);
  EXPECT_GT(s.driven_cm, 0);
  const std::string out = log();
  const auto full = out.find("満杯だった");
  ASSERT_NE(full, std::string::npos);
  // The second visit's collection is the one that finds the bin full.
  std::size_t starts = 0;
  for (auto p = out.find("追跡ルーチン開始"); p != std::string::npos && p < full;
       p = out.find("追跡ルーチン開始", p + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
}

TEST_F(WorldVisit, EachKindOfVisitorEndsTheVisitItsOwnWay) {
  sim::World& w = world(11, {Visitor::kFoot, Visitor::kNobody, Visitor::kBreakOff, Visitor::kHeld});
  const sim::Summary s = sim::run_visits(w, 4);
  EXPECT_EQ(s.visits, 4);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kFoot)], 1);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kNobody)], 1);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kBrokenOff)], 1);
  EXPECT_EQ(s.outcomes[static_cast<int>(Outcome::kCollected)], 1);
  const std::string out = log();
  EXPECT_NE(out.find("足だった"), std::string::npos);
  EXPECT_EQ(state, 1) << "the controller lets the last visit go on";
}

TEST_F(WorldVisit, ControllerStopsTheDriveTheRoutineLeftRunningOnQuitOrLowBattery) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit" : "battery");
    sim::Config c;
    c.seed = 1;
    c.battery_volts = quit ? 7.4 : 4.9;  // below bat from the start: the patrol does not look
    c.visit.visitors = {Visitor::kDrop, Visitor::kDrop};
    sim::World& w = rebuild(c);
    // A quit key during the patrol, which does not look at the flag.
    quit_flag = 0;
    if (quit) w.at(1'000'000, [](sim::World&) { quit_flag = 1; });
    battery_flag = 0;
    const sim::Summary s = sim::run_visits(w, 2);
    EXPECT_EQ(s.visits, 1);
    EXPECT_EQ(s.outcomes[static_cast<int>(quit ? Outcome::kQuit : Outcome::kBattery)], 1);
    // The collection returned with its run of 500 going; the controller
    // stopped it.
    const auto runs = testkit::values_of(w.trace(), "request_set_runmode");
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[runs.size() - 2], (std::vector<double>{1, 20, 500}));
    EXPECT_EQ(runs.back(), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(w.drive().mode, 0);
  }
  quit_flag = 0;
}

// ---- the lid light sensor failing at chosen moments of a whole visit ----

// The robot faces a red item 150 cm ahead: the patrol's first look finds it,
// whatever the patrol would draw.
sim::Config facing_an_item(Visitor who) {
  sim::Config c = testkit::open_room(0);
  c.targets = {{450, 200, 10}};
  c.visit.visitors = {who};
  return c;
}

// Runs fn once, at the first wait after the robot has stopped at the item.
void once_stopped(sim::World& w, std::function<void(sim::World&)> fn) {
  w.observers().after_waits([fn = std::move(fn), done = false](sim::World& world) mutable {
    if (!done && world.visit().record.stayed) {
      done = true;
      fn(world);
    }
  });
}

struct SensorFault {
  const char* name;
  Visitor who;
  bool bus_missing;   // the bus device cannot be opened at all
  double fault_s;     // after the stop (negative: from the start) the sensor...
  int failing_reads;  // ... fails so many readings (0: is unplugged for good)
  Outcome outcome;
  double shut_after_s;     // the lid counted shut no sooner than this after the stop
  std::size_t dead_lines;  // "no reading for 30 s" lines on stderr
};
void PrintTo(const SensorFault& c, std::ostream* os) { *os << c.name; }

constexpr double kNoFault = 1e9;

// A person who holds the lid opens it 3-8 s after the stop and lets it fall
// 15.5-16.5 s after that: from 9 s on it stands open for 9.5 s at least.
const SensorFault kSensorFaults[] = {
    {"BusCannotBeOpened", Visitor::kDrop, true, kNoFault, 0, Outcome::kNobody, 0, 0},
    {"DeadFromTheStart", Visitor::kDrop, false, -1, 0, Outcome::kNobody, 0, 0},
    // The reference readings come first: one that fails is read again...
    {"ReferenceFailsOnce", Visitor::kDrop, false, -1, 1, Outcome::kCollected, 3, 0},
    // ... and a visit without one ends by the timer, the person notwithstanding.
    {"ReferenceFailsThrice", Visitor::kDrop, false, -1, 3, Outcome::kNobody, 0, 0},
    {"FailsForFiveSecondsWhileTheLidIsHeldOpen", Visitor::kHeld, false, 9, 10, Outcome::kCollected,
     18.5, 0},
    {"DiesWhileTheLidIsHeldOpen", Visitor::kHeld, false, 9, 0, Outcome::kCollected, 39, 1},
};

class SensorFaultVisit : public testkit::SimTest,
                         public ::testing::WithParamInterface<SensorFault> {};

TEST_P(SensorFaultVisit, RobotLeavesTheBinWhateverTheSensorDoes) {
  const SensorFault& c = GetParam();
  sim::World& w = rebuild(facing_an_item(c.who));
  w.light_sensor().bus_present = !c.bus_missing;
  if (c.fault_s < 0 && c.failing_reads == 0) w.light_sensor().connected = false;
  if (c.fault_s < 0) w.light_sensor().fail_reads = c.failing_reads;
  // A robot held at the bin shows as a quit, not as a hung test.
  w.at(300'000'000, [](sim::World&) { quit_flag = 1; });
  if (c.fault_s >= 0 && c.fault_s < kNoFault) {
    const auto after = static_cast<std::int64_t>(c.fault_s * 1e6);
    const int reads = c.failing_reads;
    once_stopped(w, [after, reads](sim::World& world) {
      const std::int64_t stop = world.trace().named("set_stay").at(0).t_us;
      world.at(stop + after, [reads](sim::World& x) {
        if (reads > 0)
          x.light_sensor().fail_reads = reads;
        else
          x.light_sensor().connected = false;
      });
    });
  }

  testkit::FdCapture err(STDERR_FILENO);
  const sim::Summary s = sim::run_visits(w, 1);
  const std::string errors = err.stop();
  quit_flag = 0;

  ASSERT_EQ(s.visits, 1);
  EXPECT_EQ(s.outcomes[static_cast<int>(c.outcome)], 1) << errors;
  const std::string out = log();
  EXPECT_NE(out.find("巡回ルートへ戻る"), std::string::npos);
  EXPECT_EQ(circle_flag, 0);
  // Back where the patrol found the item, facing the way it did.
  EXPECT_NEAR(w.pose().x, 300, 1.0);
  EXPECT_NEAR(w.pose().y, 200, 1.0);

  const auto stays = w.trace().named("set_stay");
  ASSERT_EQ(stays.size(), 1u);
  const auto shut = w.trace().named("speak");
  const auto thanks =
      std::find_if(shut.begin(), shut.end(), [](const sim::Call& k) { return k.i(0) == 4; });
  if (c.outcome == Outcome::kNobody) {
    EXPECT_EQ(out.find("ふた開いた"), std::string::npos);
    EXPECT_EQ(thanks, shut.end());
  } else {
    ASSERT_NE(thanks, shut.end());
    EXPECT_GE(static_cast<double>(thanks->t_us - stays[0].t_us) * 1e-6, c.shut_after_s);
  }
  std::size_t dead = 0;
  for (const std::string& line : testkit::lines(errors))
    dead += line == "light sensor: no reading for 30 s; the lid counts as shut";
  EXPECT_EQ(dead, c.dead_lines) << errors;
}

INSTANTIATE_TEST_SUITE_P(LightSensor, SensorFaultVisit, ::testing::ValuesIn(kSensorFaults),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
