/* Patrol search against the simulated controller, with scripted cameras
 * where a test needs exact column and size values. */
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/robot.h"
#include "search/routine_search.h"
#include "sim/world/angles.h"
#include "tests/testkit/testkit.h"

namespace {

using testkit::lines;
using testkit::values_of;

// Builds a report whose row stays at 100, since the tests here vary just column and size. The
// default size 5 lies above 4, the smallest size that counts as a sighting.
sim::CameraReport seen_at(int column, int ratio = 5) { return {column, 100, ratio}; }

// Shared fixture: a test installs camera_script, runs routine_search() to its end in virtual time,
// then reads back the log, the call trace and the globals circle_flag and cir_dir.
class SearchTest : public testkit::SimTest {
 protected:
  // Front and rear reports from the first poll on.
  void script(sim::CameraReport front, sim::CameraReport rear) {
    // Captures both reports by value, because the script is called long after this method's
    // parameters are gone.
    w().camera_script = [=](const sim::World&, bool is_rear) { return is_rear ? rear : front; };
  }
  std::vector<std::string> log_lines() { return lines(log()); }
  // One row per drive command, in call order, as {mode, speed, amount}: mode 0 stops, 1 runs
  // straight, 2 turns.
  std::vector<std::vector<double>> runs() { return values_of(trace(), "request_set_runmode"); }
};

// The expected bearings fit (column - 160) * 30 / 160 cut toward zero: column 154 gives -1.125, so
// -1, while 155 gives -0.94, so 0. Rounding to nearest would turn 155 into -1, which is why the
// cases sit on both sides of that step.
struct BearingCase {
  int column;
  int bearing;
};

// Googletest accepts only letters, digits and underscores in a parameter name and needs each to be
// unique, so one suite must not list a column twice.
std::string case_name(int column) { return "column" + std::to_string(column); }

class FrontBearing : public SearchTest, public ::testing::WithParamInterface<BearingCase> {};

TEST_P(FrontBearing, TurnsByMinusTheTruncatedBearing) {
  const auto [column, bearing] = GetParam();
  script(seen_at(column, 4), {});
  ASSERT_EQ(routine_search(), 0);

  EXPECT_EQ(cir_dir, bearing);
  EXPECT_EQ(circle_flag, 1);
  const auto l = log_lines();
  // Stops the test on a short log; otherwise size() - 2 below would wrap around and index out of
  // bounds.
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "前方に赤色を認識 (比率 = 4, 角度 = " + std::to_string(bearing) + ")");
  EXPECT_EQ(l.back(), "巡回ルーチン終了");
  // First phase turn, its stop, the turn toward the target, the final stop.
  const auto r = runs();
  // r[0] is the randomly drawn first turn, so only its presence is checked, through the count.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1], (std::vector<double>{0, 0, 0}));
  // The turn has the opposite sign to the bearing: column 0 has bearing -30 and asks for a turn of
  // +30.
  EXPECT_EQ(r[2], (std::vector<double>{2, 30, static_cast<double>(-bearing)}));
  EXPECT_EQ(r[3], (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(trace().count("position_rotate"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Columns, FrontBearing,
                         ::testing::Values(BearingCase{0, -30}, BearingCase{1, -29},
                                           BearingCase{154, -1}, BearingCase{155, 0},
                                           BearingCase{160, 0}, BearingCase{165, 0},
                                           BearingCase{166, 1}, BearingCase{319, 29},
                                           BearingCase{320, 30}),
                         [](const auto& tc) { return case_name(tc.param.column); });

// The turn is 180 less the bearing when that is zero or more, and -180 less the bearing when
// negative: 10 gives 170, -30 gives -150. The robot thus never turns more than half way round.
struct RearCase {
  int column;
  int bearing;
  int turn;
};

class RearTurn : public SearchTest, public ::testing::WithParamInterface<RearCase> {};

TEST_P(RearTurn, HalfTurnLessTheBearingAtSpeed90) {
  const auto [column, bearing, turn] = GetParam();
  script({}, seen_at(column, 7));
  ASSERT_EQ(routine_search(), 0);

  const auto l = log_lines();
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2], "後方に赤色を認識 (比率 = 7, 角度 = " + std::to_string(bearing) + ")");
  EXPECT_EQ(l.back(), "巡回ルーチン終了");
  const auto r = runs();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[2], (std::vector<double>{2, 90, static_cast<double>(turn)}));
  // position_rotate comes after the turn has ended and before the stop.
  const auto& calls = trace().calls();
  // Each index ends up at the last call of its name. A name that never occurs would leave 0, a
  // valid index, so the count of position_rotate is asserted before rot is used.
  std::size_t rot = 0, last_stop = 0, last_runmode = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name == "position_rotate") rot = i;
    if (calls[i].name == "request_set_runmode") last_stop = i;
    if (calls[i].name == "request_get_runmode") last_runmode = i;
  }
  ASSERT_EQ(trace().count("position_rotate"), 1u);
  EXPECT_EQ(calls[rot][0], turn);
  EXPECT_EQ(calls[last_runmode][0], 0) << "turn not finished before position_rotate";
  EXPECT_LT(last_runmode, rot);
  EXPECT_LT(rot, last_stop);
  EXPECT_EQ(circle_flag, 1);
}

INSTANTIATE_TEST_SUITE_P(Bearings, RearTurn,
                         ::testing::Values(RearCase{160, 0, 180}, RearCase{166, 1, 179},
                                           RearCase{154, -1, -179}, RearCase{320, 30, 150},
                                           RearCase{0, -30, -150}, RearCase{214, 10, 170}),
                         [](const auto& tc) { return case_name(tc.param.column); });

TEST_F(SearchTest, BothCamerasAtOnceTakesTheFront) {
  script(seen_at(200, 9), seen_at(100, 9));
  routine_search();
  // Column 200 is 7.5 degrees, cut to 7. The rear report would have given a negative bearing, so
  // the line shows which camera was taken.
  EXPECT_EQ(log_lines().rbegin()[1], "前方に赤色を認識 (比率 = 9, 角度 = 7)");
  EXPECT_EQ(trace().count("position_rotate"), 0u);
}

TEST_F(SearchTest, SizeThreeIsNoSightingFourIs) {
  // Size 3 for the first two seconds (in the first turn), then 4.
  w().camera_script = [](const sim::World& world, bool rear) {
    return rear ? sim::CameraReport{} : seen_at(160, world.now_us() < 2000000 ? 3 : 4);
  };
  routine_search();
  const auto l = log_lines();
  EXPECT_EQ(l.rbegin()[1], "前方に赤色を認識 (比率 = 4, 角度 = 0)");
  // The stop that ends the patrol comes with the first size-4 report.
  const auto r = trace().named("request_set_runmode");
  ASSERT_GE(r.size(), 3u);
  // A target dead ahead still gets its turn command, with amount 0, so the stop that broke off the
  // patrol is third from the end.
  EXPECT_EQ(r[r.size() - 2].text(), "request_set_runmode(2, 30, 0)");
  EXPECT_EQ(r[r.size() - 3].text(), "request_set_runmode(0, 0, 0)");
  EXPECT_EQ(r[r.size() - 3].t_us, 2000000);
}

TEST_F(SearchTest, MotionFinishedInTheSightingCycleStartsTheNextPhase) {
  // The target shows up exactly when the first motion ends.
  bool seen = false;
  // The flag latches: the next phase sets the drive moving again, and the target must stay in view
  // then. Testing the mode alone would lose it.
  w().camera_script = [&seen](const sim::World& world, bool rear) {
    if (world.drive().mode == 0) seen = true;
    return seen && !rear ? seen_at(160, 8) : sim::CameraReport{};
  };
  routine_search();

  const auto l = log_lines();
  ASSERT_EQ(l.size(), 8u);
  EXPECT_EQ(l[1], " 探索ルーチン[0]開始");
  // rfind with position 0 is a prefix test; the rest of the line is left unchecked.
  EXPECT_EQ(l[2].rfind("動作モード : 回転[", 0), 0u);
  EXPECT_EQ(l[4], " 探索ルーチン[1]開始");
  EXPECT_EQ(l[5].rfind("動作モード : 直進[", 0), 0u);

  // In order: turn, (poll cycles), runmode 0 with a size-8 report, stop,
  // 1 ms, clear_run_flag, straight run, one poll cycle that sees, stop.
  const auto& c = trace().calls();
  // Finds the first poll that reports the drive stopped. The two camera reads of the same cycle
  // come just before it, front at i - 2 and rear at i - 1.
  std::size_t i = 0;
  while (!(c[i].name == "request_get_runmode" && c[i][0] == 0)) ++i;
  EXPECT_EQ(c[i - 2].name, "circle_get_cg");
  EXPECT_EQ(c[i - 2][2], 8);
  EXPECT_EQ(c[i + 1].text(), "request_set_runmode(0, 0, 0)");
  EXPECT_EQ(c[i + 2].text(), "usleep(1000)");
  EXPECT_EQ(c[i + 3].name, "clear_run_flag");
  EXPECT_EQ(c[i + 4].name, "request_set_runmode");
  EXPECT_EQ(c[i + 4][0], 1);
  EXPECT_EQ(c[i + 5].name, "circle_get_cg");
  EXPECT_EQ(c[i + 6].name, "circle_get_cg2");
  EXPECT_EQ(c[i + 7].name, "request_get_runmode");
  EXPECT_EQ(c[i + 8].text(), "request_set_runmode(0, 0, 0)");
  EXPECT_EQ(c[i + 9].text(), "request_set_runmode(2, 30, 0)");
}

TEST_F(SearchTest, LongPatrolDrawsMatchTheSeedAndStayInRange) {
  // Nothing in view for 400 s of virtual time per call: over a hundred phases.
  std::int64_t deadline = 0;
  // Holds deadline by reference, so the second patrol sees the value set for it without a new
  // script.
  w().camera_script = [&deadline](const sim::World& world, bool rear) {
    return world.now_us() >= deadline && !rear ? seen_at(160) : sim::CameraReport{};
  };
  // Millions of polls: only the first call of each patrol and the calls
  // read below are kept.
  std::vector<sim::Call> calls;
  std::string_view first;
  w().trace().set_enabled(false);
  w().observers().on_calls([&calls, &first](const sim::Call& c) {
    if (first.empty()) first = c.name;
    if (c.name == "time" || c.name == "request_set_runmode") calls.push_back(c);
  });
  for (int call = 0; call < 2; ++call) {
    deadline = w().now_us() + 400ll * 1000000;
    const auto before = calls.size();
    const std::string before_log = log();
    // Emptied so that the observer records the first call of this patrol, not of the one before.
    first = {};
    routine_search();

    // The generator is seeded with the calendar time at entry.
    ASSERT_EQ(first, "time");
    ASSERT_GT(calls.size(), before);
    ASSERT_EQ(calls[before].name, "time");
    // Replays the routine's draws from the same seed. This works only while the test calls rand()
    // as often and in the same order as the routine: twice for a turn, once for a straight run.
    srand(static_cast<unsigned>(calls[before].ret));
    int expected_mode = 1;
    std::size_t phases = 0;
    for (std::size_t k = before; k < calls.size(); ++k) {
      const sim::Call& c = calls[k];
      if (c.name != "request_set_runmode" || c[0] == 0) continue;
      if (c[1] == 30) break;  // the turn toward the target
      ++phases;
      ASSERT_EQ(c[0], expected_mode == 1 ? 2 : 1) << "phase " << phases;
      if (expected_mode == 1) {
        // The sign is drawn in its own statement to fix the order of the two draws. Draws of 7 and
        // 100 give +1 and 100 % 91 = 9, so an amount of 99; the range is 0 to 180.
        const int sign = rand() % 2 == 1 ? 1 : -1;
        const int amount = 90 + sign * (rand() % 91);
        EXPECT_EQ(c.text(), "request_set_runmode(2, 20, " + std::to_string(amount) + ")");
        EXPECT_GE(c[2], 0);
        EXPECT_LE(c[2], 180);
      } else {
        // One draw gives 50 to 150: 205 % 101 = 3 makes 53.
        EXPECT_EQ(c.text(),
                  "request_set_runmode(1, 40, " + std::to_string(50 + rand() % 101) + ")");
      }
      expected_mode = 1 - expected_mode;
    }
    EXPECT_GT(phases, 100u);
    // Every call begins at count 0 with a turn.
    const auto l = lines(log().substr(before_log.size()));
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[1], " 探索ルーチン[0]開始");
    EXPECT_EQ(l[2].rfind("動作モード : 回転[", 0), 0u);
    EXPECT_EQ(circle_flag, 1);
    // Cleared so that the second patrol has to set the flag itself for the check above to pass.
    circle_flag = 0;
  }
}

TEST_F(SearchTest, EveryPhaseEndsWithAStopAndOneMillisecondPause) {
  w().camera_script = [](const sim::World& world, bool rear) {
    return world.now_us() >= 60ll * 1000000 && !rear ? seen_at(160) : sim::CameraReport{};
  };
  routine_search();
  const auto& c = trace().calls();
  std::size_t finished = 0;
  // Written as k + 3 < size because size() - 3 would wrap on a short trace.
  for (std::size_t k = 0; k + 3 < c.size(); ++k) {
    if (c[k].name == "request_get_runmode" && c[k][0] == 0 &&
        c[k + 1].name == "request_set_runmode") {
      ++finished;
      EXPECT_EQ(c[k + 1].text(), "request_set_runmode(0, 0, 0)");
      EXPECT_EQ(c[k + 2].text(), "usleep(1000)");
      EXPECT_EQ(c[k + 3].name, "clear_run_flag");
    }
  }
  // Without this the test would pass on a trace in which no phase ever finished.
  EXPECT_GT(finished, 5u);
}

// In the geometric world: from a seeded start the robot ends facing the
// target, within the rounding of the bearing.
TEST_F(SearchTest, EndsFacingTheTargetInTheWorld) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    sim::Config cfg;
    cfg.seed = seed;
    sim::World& world = rebuild(cfg);
    routine_search();
    const sim::Target& t = world.targets().front();
    const double to_target =
        std::atan2(t.y - world.pose().y, t.x - world.pose().x) / sim::kRadPerDeg;
    // Normalising matters where the angles straddle the half turn: 179 and -179 differ by 358 as
    // numbers but by 2 degrees in direction. Cutting the bearing loses less than 1 degree, and the
    // limit leaves some room above that.
    EXPECT_LT(std::fabs(sim::normalize_deg(to_target - world.pose().heading)), 1.5)
        << "seed " << seed;
    // The target must still be a sighting for the front camera, also when the rear one found it.
    EXPECT_GT(world.camera(false).ratio, 3) << "seed " << seed;
  }
}

}  // namespace
