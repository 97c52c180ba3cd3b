/* The approach and the collection against scripted sensors: every exit with
 * its flags, timer calls and return to the route, and the thresholds of each
 * test the routine makes. The camera is scripted; the lid, the bin, the foot,
 * the battery and the controller's flags change at chosen virtual times. */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "collect/routine_trash_detection.h"
#include "common/robot.h"
#include "sim/world/sensors.h"
#include "tests/collect/notify_service.h"
#include "tests/testkit/open_fds.h"
#include "tests/testkit/testkit.h"

namespace {

using testkit::index_of;
using testkit::lines;
using testkit::values_of;

constexpr double kNever = 1e9;

std::int64_t us(double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); }

int open_fds() { return testkit::open_descriptors(); }

bool has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

// What happens around the robot, in virtual seconds from the call.
struct Scene {
  int row_before = 140, row_at = 151;  // the target's row before and from arrive_s
  double arrive_s = 2;
  int size_in_view = 50, size_gone = 10;  // size measure before and from taken_s
  double taken_s = kNever;
  double open_s = kNever, close_s = kNever;    // the lid
  double full_s = kNever, emptied_s = kNever;  // the bin reads full in between
  double quit_s = kNever, state0_s = kNever;
  double battery_s = kNever, battery_v = 0;
  double foot_s = kNever, foot_gap_cm = 40.5;  // a foot this far from the front rim
  double wait_s = 4;                           // the waiting timer
};

// The ordinary visit up to the lid closing, with or without a full bin.
Scene visit(bool full = false) {
  Scene s;
  s.taken_s = 3;
  s.open_s = 4;
  s.close_s = 5.2;
  if (full) s.full_s = 4.5;
  return s;
}

class Collect : public testkit::SimTest {
 protected:
  sim::Config config() const override {
    sim::Config c;
    c.start = sim::Pose{100, 200, 0};
    c.targets = {{550, 350, 10}};  // out of the way: the camera is scripted
    c.battery_drain_per_hour = 0;
    return c;
  }

  // Puts the scene into the world; the routine then runs with run().
  void play(const Scene& s) {
    sim::Config c = config();
    c.visit.wait_time_s = s.wait_s;
    sim::World& world = rebuild(c);
    cir_dir = 7;
    world.camera_script = [s](const sim::World& w, bool rear) {
      if (rear) return sim::CameraReport{};
      const double t = w.now_s();
      return sim::CameraReport{160, t < s.arrive_s ? s.row_before : s.row_at,
                               t < s.taken_s ? s.size_in_view : s.size_gone};
    };
    at(s.open_s, [](sim::World& w) { w.bin().lid_open = true; });
    at(s.close_s, [](sim::World& w) { w.bin().lid_open = false; });
    at(s.full_s, [](sim::World& w) { w.bin().fill = 1; });
    at(s.emptied_s, [](sim::World& w) { w.bin().fill = 0; });
    at(s.quit_s, [](sim::World&) { quit_flag = 1; });
    at(s.state0_s, [](sim::World&) { state = 0; });
    const double v = s.battery_v;
    at(s.battery_s, [v](sim::World& w) { w.set_battery(v); });
    const double gap = s.foot_gap_cm;
    at(s.foot_s, [gap](sim::World& w) { place_foot(w, gap); });
  }

  static void place_foot(sim::World& w, double gap_cm) {
    const double r = 3;
    w.obstacles().assign(1, {w.pose().x + sim::kRobotRadius + gap_cm + r, w.pose().y, r, true});
  }

  void at(double s, std::function<void(sim::World&)> fn) {
    if (s < kNever) w().at(us(s), std::move(fn));
  }

  // One call, with the process's descriptor count compared around it.
  void run() {
    const int before = open_fds();
    EXPECT_EQ(routine_trash_detection(), 0);
    EXPECT_EQ(open_fds(), before) << "the light sensor handle must be closed on every exit";
  }

  std::size_t count(std::string_view name) { return trace().count(name); }
  std::vector<std::vector<double>> runs() { return values_of(trace(), "request_set_runmode"); }
  // The return to the route ran to its final turn by cir_dir.
  bool returned() {
    const auto r = runs();
    return has(log(), "巡回ルートへ戻る") && !r.empty() &&
           r.back() == std::vector<double>{2, 30, 7};
  }
};

// ---- every exit of the collection ----

struct ExitCase {
  const char* name;
  Scene scene;
  int circle_flag, escape_flag, battery_flag;
  std::size_t cancels, clears;
  bool returned;
  const char* last_line;  // the routine's last line before the return (or its end)
};
void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

Scene with(Scene s, void (*edit)(Scene&)) {
  edit(s);
  return s;
}

const ExitCase kExits[] = {
    {"QuitWaiting", with({}, [](Scene& s) { s.quit_s = 3; }), 1, 5, 0, 0, 0, false,
     "ゴミの前まできた"},
    {"QuitLidWait", with(visit(), [](Scene& s) { s.quit_s = 3.2; }), 1, 5, 0, 0, 0, false,
     "ふた開くの待ち"},
    {"QuitLidOpen", with(visit(), [](Scene& s) { s.quit_s = 4.7; }), 1, 5, 0, 1, 0, false,
     "ふた開いた"},
    {"QuitFullBin", with(visit(true), [](Scene& s) { s.quit_s = 12; }), 1, 5, 0, 1, 0, false,
     "満杯中"},
    {"BatteryLowWaiting", with({}, [](Scene& s) { s.battery_s = 3, s.battery_v = 2.5; }), 1, 5, 1,
     0, 0, false, "ゴミの前まできた"},
    {"BatteryLimitFullBin",
     with(visit(true), [](Scene& s) { s.battery_s = 12, s.battery_v = 5.0; }), 1, 5, 2, 1, 0, false,
     "満杯中"},
    {"BreakOffWaiting", with({}, [](Scene& s) { s.state0_s = 3; }), 0, 1, 0, 1, 1, true,
     "ゴミの前まできた"},
    {"BreakOffLidWait", with(visit(), [](Scene& s) { s.state0_s = 3.2; }), 0, 1, 0, 1, 1, true,
     "ふた開くの待ち"},
    {"BreakOffLidOpen", with(visit(), [](Scene& s) { s.state0_s = 4.7; }), 0, 1, 0, 1, 0, true,
     "ふた開いた"},
    {"BreakOffFullBin", with(visit(true), [](Scene& s) { s.state0_s = 12; }), 0, 1, 0, 1, 0, true,
     "満杯中"},
    {"TimeoutWaiting", Scene{}, 0, 5, 0, 0, 0, true, "ゴミの前まできた"},
    {"TimeoutLidWait", with({}, [](Scene& s) { s.taken_s = 3; }), 0, 5, 0, 0, 0, true,
     "ふた開くの待ち"},
    {"Foot", with({}, [](Scene& s) { s.foot_s = 3; }), 0, 5, 0, 0, 0, true, "足だった"},
    {"NotFull", visit(), 0, 5, 0, 1, 0, true, "満杯検知"},
    {"NoLongerFull", with(visit(true), [](Scene& s) { s.emptied_s = 16; }), 0, 5, 0, 1, 0, true,
     "満杯じゃない"},
};

class Exits : public Collect, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(Exits, FlagsTimerCallsAndReturn) {
  const ExitCase& c = GetParam();
  play(c.scene);
  escape_flag = 5;  // "unchanged" must show
  run();

  EXPECT_EQ(circle_flag, c.circle_flag);
  EXPECT_EQ(escape_flag, c.escape_flag);
  EXPECT_EQ(battery_flag, c.battery_flag);
  EXPECT_EQ(count("timer2_srd_create"), 1u);
  EXPECT_EQ(count("timer2_cancel"), c.cancels);
  EXPECT_EQ(count("clear_trash_timer"), c.clears);
  EXPECT_EQ(returned(), c.returned);

  // The routine's own last line, before the return's lines if it ran; the
  // first line after the stop follows the approach's "\r..." text.
  const auto l = lines(log());
  const auto end = c.returned ? std::find(l.begin(), l.end(), "巡回ルートへ戻る") : l.end();
  ASSERT_NE(end, l.begin());
  const std::string& last = *(end - 1);
  const std::string want = c.last_line;
  EXPECT_TRUE(last.size() >= want.size() &&
              last.compare(last.size() - want.size(), want.size(), want) == 0)
      << last;

  const auto r = runs();
  if (c.returned) {
    // Backed out by the distance of the approach run, read back at the stop.
    const auto& calls = trace().calls();
    const std::size_t stay = index_of(trace(), "set_stay");
    ASSERT_LT(stay, calls.size());
    ASSERT_EQ(calls[stay - 2].name, "request_get_runmode");
    const int dist_move = calls[stay - 2].i(2);
    EXPECT_GT(dist_move, 10);
    EXPECT_NE(std::find(r.begin(), r.end(), std::vector<double>{1, 20, -double(dist_move)}),
              r.end());
    EXPECT_NEAR(w().pose().x, 100, 1.0);
  } else {
    // Quit and low battery leave the robot standing where it stopped.
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), (std::vector<double>{0, 0, 0}));
    EXPECT_FALSE(has(log(), "巡回ルートへ戻る"));
  }
}

INSTANTIATE_TEST_SUITE_P(Collection, Exits, ::testing::ValuesIn(kExits),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the approach ----

struct ViewCase {
  int size;
  bool in_view;
};
void PrintTo(const ViewCase& c, std::ostream* os) { *os << "size " << c.size; }

class InView : public Collect, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(InView, SizeThreeIsLostFourIsInView) {
  Scene s;
  s.arrive_s = 0;
  s.size_in_view = GetParam().size;
  play(s);
  run();
  const auto l = lines(log());
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "追跡ルーチン開始");
  if (GetParam().in_view) {
    EXPECT_EQ(l[2], "\r赤色を認識(y = 151)  ゴミの前まできた");
    return;
  }
  // Lost at the first pass: stopped at once, backed out by the little
  // distance driven in the 1 ms since the run began.
  const std::vector<std::string> want = {"",
                                         "追跡ルーチン開始",
                                         "赤色を見失った",
                                         "追跡ルーチン終了",
                                         "cir_dir = 7",
                                         "巡回ルートへ戻る"};
  ASSERT_GE(l.size(), want.size());
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 6), want);
  EXPECT_EQ(circle_flag, 0);
  const auto r = runs();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(r[0], (std::vector<double>{1, 20, 500}));
  EXPECT_EQ(r[1], (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(r[2], (std::vector<double>{1, 20, 0}));
  EXPECT_TRUE(returned());
  EXPECT_EQ(count("set_stay"), 0u);
  EXPECT_EQ(count("timer2_srd_create"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InView,
                         ::testing::Values(ViewCase{0, false}, ViewCase{3, false},
                                           ViewCase{4, true}));

TEST_F(Collect, SetUpReadsTheBatteryTwiceUntestedThenRunsAtTheTarget) {
  Scene s;
  play(s);
  w().set_battery(1.0);  // tested only from the first pass on
  run();
  EXPECT_EQ(battery_flag, 1);
  const auto& c = trace().calls();
  std::vector<std::string> seq;
  for (const auto& call : c)
    if (call.name != "time") seq.push_back(call.text());
  const std::vector<std::string> want = {"request_get_batt(1)",
                                         "usleep(500000)",
                                         "request_get_batt(1)",
                                         "usleep(500000)",
                                         "request_set_runmode(1, 20, 500)",
                                         "usleep(1000)",
                                         "request_get_batt(1)"};
  // The sensor set-up may record bus calls of its own: find the battery reads.
  auto first = std::find(seq.begin(), seq.end(), "request_get_batt(1)");
  ASSERT_NE(first, seq.end());
  ASSERT_GE(static_cast<std::size_t>(seq.end() - first), want.size());
  EXPECT_EQ(std::vector<std::string>(first, first + 7), want);
  EXPECT_EQ(first + 7, seq.end()) << "nothing after the battery return, not even a stop";
  EXPECT_EQ(lines(log()), (std::vector<std::string>{"", "追跡ルーチン開始"}));
}

TEST_F(Collect, QuitBeforeTheFirstPassLeavesTheRunGoing) {
  play({});
  quit_flag = 1;
  run();
  const auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0], (std::vector<double>{1, 20, 500}));
  EXPECT_EQ(count("circle_get_cg"), 0u);
  EXPECT_EQ(w().drive().mode, 1);
}

struct RowCase {
  int row;
  bool arrives;
};
void PrintTo(const RowCase& c, std::ostream* os) { *os << "row " << c.row; }

class Arrival : public Collect, public ::testing::WithParamInterface<RowCase> {};

TEST_P(Arrival, Row150IsNotYetThere151Is) {
  Scene s;
  s.arrive_s = 0;
  s.row_at = GetParam().row;
  s.quit_s = 1.5;
  play(s);
  circle_flag = 0;
  run();
  const std::string out = log();
  EXPECT_EQ(has(out, "ゴミの前まできた"), GetParam().arrives);
  EXPECT_EQ(has(out, "\r赤色を認識(y = " + std::to_string(GetParam().row) + ")  直進中\n"),
            !GetParam().arrives);
  EXPECT_EQ(circle_flag, 1);
  EXPECT_EQ(speed, 20);
}

INSTANTIATE_TEST_SUITE_P(Rows, Arrival, ::testing::Values(RowCase{150, false}, RowCase{151, true}));

TEST_F(Collect, ApproachPassesPollInTheirOrderAndStopOnArrival) {
  Scene s;
  s.arrive_s = 1.05;  // a few passes of "going straight" first
  s.quit_s = 1.2;
  play(s);
  run();
  // From the second battery test of one pass to the next pass.
  std::vector<std::string> seq;
  for (const auto& call : trace().calls()) seq.push_back(std::string(call.name));
  auto p = std::find(seq.begin(), seq.end(), "circle_get_cg");
  ASSERT_NE(p, seq.end());
  const std::vector<std::string> pass = {"circle_get_cg", "request_get_batt", "io_get_sw",
                                         "uss_detection", "circle_get_cg",    "usleep",
                                         "usleep",        "request_get_batt", "circle_get_cg"};
  ASSERT_GE(static_cast<std::size_t>(seq.end() - p), pass.size());
  EXPECT_EQ(std::vector<std::string>(p, p + 9), pass);
  // 1 ms and 20 ms after "going straight".
  std::vector<std::string> text;
  for (const auto& call : trace().calls()) text.push_back(call.text());
  const std::vector<std::string> pause = {"usleep(1000)", "usleep(20000)"};
  EXPECT_NE(std::search(text.begin(), text.end(), pause.begin(), pause.end()), text.end());
  const std::string out = log();
  EXPECT_TRUE(has(out, "\r赤色を認識(y = 140)  直進中\n"));
  // The arrival: the run's progress read back, then the stop, then set_stay.
  const auto& c = trace().calls();
  const std::size_t stay = index_of(trace(), "set_stay");
  ASSERT_LT(stay, c.size());
  EXPECT_EQ(c[stay - 2].name, "request_get_runmode");
  EXPECT_EQ(c[stay - 1].text(), "request_set_runmode(0, 0, 0)");
  EXPECT_EQ(c[stay].text(), "set_stay(1)");
  EXPECT_EQ(c[stay - 2].i(2), 1) << "about 1.05 s at 20 cm/s minus the 1 s of set-up";
}

TEST_F(Collect, StateClearedWhileInViewBreaksOffTheApproach) {
  Scene s;
  s.state0_s = 1.5;
  play(s);
  escape_flag = 0;
  run();
  EXPECT_EQ(circle_flag, 0);
  EXPECT_EQ(escape_flag, 1);
  EXPECT_TRUE(returned());
  EXPECT_TRUE(has(log(), "\r赤色を認識(y = 140)  巡回ルートへ戻る\n"));
  EXPECT_EQ(count("timer2_srd_create"), 0u);
  EXPECT_EQ(count("timer2_cancel"), 0u);
  // Progress read back, stop, 2 s, then the back-off over that progress.
  std::vector<std::string> seq;
  for (const auto& call : trace().calls()) seq.push_back(call.text());
  auto stop = std::find(seq.begin(), seq.end(), "request_set_runmode(0, 0, 0)");
  ASSERT_NE(stop, seq.begin());
  ASSERT_GE(seq.end() - stop, 3);
  ASSERT_EQ((stop - 1)->rfind("request_get_runmode(1, 20, ", 0), 0u) << *(stop - 1);
  const int progress = std::stoi((stop - 1)->substr(27));
  EXPECT_GT(progress, 0);
  EXPECT_EQ(*(stop + 1), "sleep(2)");
  EXPECT_EQ(*(stop + 2), "request_set_runmode(1, 20, " + std::to_string(-progress) + ")");
}

struct BatteryCase {
  double volts;
  int flag;
};
void PrintTo(const BatteryCase& c, std::ostream* os) { *os << c.volts << " V"; }

class Battery : public Collect, public ::testing::WithParamInterface<BatteryCase> {};

TEST_P(Battery, LowLimitTwoAndAHalfSecondLimitBat) {
  play({});
  w().set_battery(GetParam().volts);
  battery_flag = 0;
  run();
  EXPECT_EQ(battery_flag, GetParam().flag);
  // A battery return leaves the run going and says nothing.
  EXPECT_EQ(count("circle_get_cg") == 0, GetParam().flag != 0);
}

INSTANTIATE_TEST_SUITE_P(Volts, Battery,
                         ::testing::Values(BatteryCase{2.5, 1}, BatteryCase{2.51, 2},
                                           BatteryCase{5.0, 2}, BatteryCase{5.01, 0}));

TEST_F(Collect, BatIsReadAfreshAtEveryTest) {
  Scene s;
  play(s);
  w().set_battery(5.5);
  at(3, [](sim::World&) { bat = 6.0; });
  run();
  EXPECT_EQ(battery_flag, 2);
  EXPECT_FALSE(has(log(), "巡回ルートへ戻る"));
  bat = 5.0;
}

// ---- alarms on the way ----

std::size_t count_of(const std::string& log, const std::string& line) {
  std::size_t n = 0;
  for (const std::string& l : lines(log))
    if (l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0) ++n;
  return n;
}

TEST_F(Collect, FrontAndRearContactInOnePassIsOneFrontReaction) {
  Scene s;
  s.arrive_s = 0;
  play(s);
  // Only the first pass's switch reading sees both groups in contact.
  sim::script_switches(w(), 0, us(1.002), {0, 1, 1, 1, 0, 1, 1, 1});
  run();
  const std::string out = log();
  EXPECT_EQ(count_of(out, "前方スイッチ反応=1"), 1u);
  EXPECT_EQ(count_of(out, "後方スイッチ反応"), 0u);
  EXPECT_EQ(count_of(out, "回避モード : 後退"), 1u) << "routine_avoid(1)";
  EXPECT_EQ(count_of(out, "回避モード : 直進"), 0u);
}

TEST_F(Collect, ContactAndUltrasonicAlarmInOnePassAreTwoReactionsBeforeTheArrival) {
  Scene s;
  s.arrive_s = 0;  // the first pass arrives, once both reactions are over
  play(s);
  sim::script_switches(w(), 0, us(1.002), {1, 0, 1, 1, 1, 1, 1, 1});
  // The pass's ultrasonic reading, right after the first reaction's fresh
  // run, hears something behind; the manoeuvre's own readings do not.
  auto fired = std::make_shared<bool>(false);
  w().uss_script = [fired](const sim::World& world) {
    const sim::Drive& d = world.drive();
    if (!*fired && d.mode == 1 && d.amount == 500 && world.now_us() > us(1.01)) {
      *fired = true;
      return sim::UltrasonicReport{300, 10, 300, 300, 2};
    }
    return sim::ultrasonic_geometry(world);
  };
  run();
  const auto l = lines(log());
  std::vector<std::string> shown;
  for (const std::string& line : l)
    if (line.find("反応") != std::string::npos ||
        line.find("ゴミの前まできた") != std::string::npos)
      shown.push_back(line);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "\r赤色を認識(y = 151)  前方スイッチ反応=1");
  EXPECT_EQ(shown[1], "後方超音波反応");
  EXPECT_EQ(shown[2], "ゴミの前まできた");
  EXPECT_EQ(count_of(log(), "回避モード : 後退"), 1u);
  EXPECT_EQ(count_of(log(), "回避モード : 直進"), 1u);

  // Each reaction: stop, 1 s, the manoeuvre, a fresh run of 500, 1 s.
  std::vector<std::string> seq;
  for (const auto& c : trace().calls())
    if (c.name == "request_set_runmode" || c.name == "sleep" || c.name == "set_stay")
      seq.push_back(c.text());
  const std::vector<std::string> head = {"request_set_runmode(1, 20, 500)",
                                         "request_set_runmode(0, 0, 0)", "sleep(1)"};
  ASSERT_GE(seq.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + 3), head);
  const auto fresh = std::count(seq.begin(), seq.end(), "request_set_runmode(1, 20, 500)");
  EXPECT_EQ(fresh, 3);
  // The stop at the arrival reads back the last run's progress only: the
  // run of 500 that followed the second manoeuvre, 1 s at 20 cm/s.
  const auto& c = trace().calls();
  const std::size_t stay = index_of(trace(), "set_stay");
  ASSERT_LT(stay, c.size());
  EXPECT_EQ(c[stay - 2].i(2), 20);
}

// ---- the wait at the target ----

struct GoneCase {
  int size_after;
  bool gone;
};
void PrintTo(const GoneCase& c, std::ostream* os) { *os << "size 50, then " << c.size_after; }

class Gone : public Collect, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(Gone, RatioRefLessTwoStaysLessThreeIsGone) {
  Scene s;
  s.taken_s = 3;
  s.size_gone = GetParam().size_after;
  play(s);
  run();
  EXPECT_EQ(has(log(), "ゴミ消えた\nふた開くの待ち\n"), GetParam().gone);
  EXPECT_TRUE(returned());  // by the timeout either way
}

INSTANTIATE_TEST_SUITE_P(Sizes, Gone, ::testing::Values(GoneCase{48, false}, GoneCase{47, true}));

TEST_F(Collect, AnnouncementTwoBeforeTheFirstPassThenAfterEverySecond) {
  Scene s;
  s.taken_s = 2.6;
  s.wait_s = 1;
  play(s);
  run();
  // From the timer start to the disappearance: one speak(2) per two passes.
  // The waiting loop makes only these calls; the lid wait's come after it.
  std::size_t passes = 0, speaks = 0;
  std::vector<std::size_t> after_pass;  // parity of the passes before each speak(2)
  bool waiting = false;
  for (const auto& c : trace().calls()) {
    if (c.name == "timer2_srd_create") {
      waiting = true;
      continue;
    }
    if (!waiting) continue;
    if (c.name == "uss_get_f") ++passes;
    if (c.name == "speak") {
      EXPECT_EQ(c.i(0), 2);
      ++speaks;
      after_pass.push_back(passes % 2);
    }
    const bool in_loop = c.name == "request_get_batt" || c.name == "circle_get_cg" ||
                         c.name == "uss_get_f" || c.name == "speak" ||
                         (c.name == "usleep" && c.i(0) == 100);
    if (!in_loop) break;
  }
  ASSERT_GT(passes, 100u);
  // The pass that sees the target gone speaks no more.
  EXPECT_EQ(speaks, 1 + (passes - 1) / 2);
  EXPECT_EQ(after_pass, std::vector<std::size_t>(after_pass.size(), 0)) << "after an odd pass";
}

// ---- the lid ----

// Channel-0 counts: the level is twice the count, and the lid opens above
// the level on arrival plus 2.
struct LidCase {
  int arrival_count;  // until 3.6 s: the reference
  int open_count;     // from 3.6 s
  int close_count;    // from 6 s
  bool opens, closes;
};
void PrintTo(const LidCase& c, std::ostream* os) {
  *os << "count " << c.arrival_count << ", then " << c.open_count << ", then " << c.close_count;
}

class Lid : public Collect, public ::testing::WithParamInterface<LidCase> {};

TEST_P(Lid, OpenAboveLightRefPlusTwoClosedAtOrBelow) {
  const LidCase& c = GetParam();
  Scene s;
  s.taken_s = 3;
  s.quit_s = 10;
  s.wait_s = 6;
  play(s);
  w().light_sensor().count = c.arrival_count;
  at(3.6, [c](sim::World& world) { world.light_sensor().count = c.open_count; });
  at(6, [c](sim::World& world) { world.light_sensor().count = c.close_count; });
  run();
  const std::string out = log();
  EXPECT_EQ(has(out, "ふた開いた\n"), c.opens);
  EXPECT_EQ(has(out, "ふた閉じた\n"), c.closes);
  EXPECT_EQ(count("timer2_cancel"), c.opens ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Levels, Lid,
                         ::testing::Values(LidCase{100, 101, 101, false, false},
                                           LidCase{100, 102, 101, true, true},
                                           LidCase{100, 110, 102, true, false},
                                           // A bin dark inside on arrival: 0 is a
                                           // reading, not a failed one.
                                           LidCase{0, 1, 1, false, false},
                                           LidCase{0, 2, 1, true, true},
                                           LidCase{0, 5, 2, true, false}));

// ---- a light sensor that fails ----

// Windows of virtual time in which nothing answers on the sensor's address.
struct Unplugged {
  double from_s, until_s;
};
// From at_s on, so many word reads fail (the sensor stays powered).
struct FailingReads {
  double at_s;
  int reads;
};

struct LightFailureCase {
  const char* name;
  Scene scene;
  std::vector<Unplugged> unplugged;
  std::vector<FailingReads> failing;
  bool bus_missing;     // the bus device cannot be opened at all
  int reference_reads;  // readings between the stop and the timer's start
  bool opens;
  double shut_from_s, shut_until_s;  // when the lid counts as shut (kNever: it does not)
  double back_from_s, back_until_s;  // when the back-off begins
  bool timed_out;                    // the waiting timer ended the visit
  std::size_t dead_lines;            // "no reading for 30 s" lines on stderr
};
void PrintTo(const LightFailureCase& c, std::ostream* os) { *os << c.name; }

Scene quitting_late(Scene s) {
  s.quit_s = 120;  // a visit that never ends shows as a quit, not a hang
  return s;
}
Scene dark_bin() {
  Scene s;
  s.taken_s = 3;  // nobody opens the lid
  return quitting_late(s);
}
Scene lid_shut_at(double close_s) {
  Scene s = visit();
  s.close_s = close_s;
  return quitting_late(s);
}
Scene lid_left_open(bool full = false) {
  Scene s = visit(full);
  s.close_s = kNever;
  return quitting_late(s);
}
// The full-bin loop reads the light at about 11, 14.5, 18, 21.5, 25, 28.5 s:
// the lid is seen open at 14.5 s, shut by 17 s, and the bin emptied at 16 s.
Scene emptied_with_the_lid_open() {
  Scene s = visit(true);
  s.emptied_s = 16;
  return quitting_late(s);
}

// The reference readings begin just after 2 s.
const LightFailureCase kLightFailures[] = {
    // The reference is read again at once; the visit goes on as usual.
    {"ReferenceFailsOnce",
     quitting_late(visit()),
     {},
     {{1.9, 1}},
     false,
     2,
     true,
     5.2,
     7,
     10,
     12,
     false,
     0},
    // No reference: nothing counts as the lid opening, not even a dark bin's
    // level, and the timer ends the visit.
    {"ReferenceFailsThriceDarkBin",
     dark_bin(),
     {},
     {{1.9, 3}},
     false,
     3,
     false,
     kNever,
     kNever,
     7.5,
     8.2,
     true,
     0},
    {"ReferenceFailsThriceLidOpens",
     quitting_late(visit()),
     {},
     {{1.9, 3}},
     false,
     3,
     false,
     kNever,
     kNever,
     7.5,
     8.2,
     true,
     0},
    {"BusCannotBeOpened",
     quitting_late(visit()),
     {},
     {},
     true,
     3,
     false,
     kNever,
     kNever,
     7.5,
     8.2,
     true,
     0},
    {"UnpluggedBeforeTheLidOpens",
     quitting_late(visit()),
     {{3.1, 60}},
     {},
     false,
     1,
     false,
     kNever,
     kNever,
     6.5,
     7.2,
     true,
     0},
    // With the lid open a failed reading is not a shut lid: the next real
    // reading after the lid closed is.
    {"UnpluggedWhileOpenUntilAfterItShut",
     quitting_late(visit()),
     {{4.7, 12}},
     {},
     false,
     1,
     true,
     12,
     13.6,
     17,
     19,
     false,
     0},
    // The supply back in the middle of a reading (the sensor missed its
    // power-up and reads a dark 0) is no shut lid either.
    {"UnpluggedWhileOpenAndBackBeforeItShuts",
     lid_shut_at(20),
     {{4.7, 10.25}},
     {},
     false,
     1,
     true,
     20,
     21.6,
     25,
     27,
     false,
     0},
    // Thirty seconds of nothing but failures count as a shut lid.
    {"UnpluggedWhileOpenForGood",
     lid_left_open(),
     {{4.7, kNever}},
     {},
     false,
     1,
     true,
     34.7,
     36.3,
     39.5,
     41.5,
     false,
     1},
    // A real reading after 25 s of failures starts the thirty seconds again.
    {"ARealReadingRestartsTheThirtySeconds",
     lid_left_open(),
     {},
     {{4.7, 50}, {31, 1000}},
     false,
     1,
     true,
     61,
     62.6,
     66,
     68,
     false,
     1},
    // In the full-bin loop the lid stays open as last seen...
    {"FullBinLoopUnpluggedWhileOpen",
     emptied_with_the_lid_open(),
     {{15, 26}},
     {},
     false,
     1,
     true,
     5.2,
     7,
     28,
     33,
     false,
     0},
    // ... until a real reading or thirty seconds of failures.
    {"FullBinLoopUnpluggedForGood",
     emptied_with_the_lid_open(),
     {{15, kNever}},
     {},
     false,
     1,
     true,
     5.2,
     7,
     48,
     56,
     false,
     1},
};

class LightFailure : public Collect, public ::testing::WithParamInterface<LightFailureCase> {};

TEST_P(LightFailure, FailedReadingIsNoNewsAboutTheLid) {
  const LightFailureCase& c = GetParam();
  play(c.scene);
  if (c.scene.emptied_s < kNever) {
    at(13, [](sim::World& world) { world.bin().lid_open = true; });
    at(17, [](sim::World& world) { world.bin().lid_open = false; });
  }
  for (const Unplugged& u : c.unplugged) {
    at(u.from_s, [](sim::World& world) { world.light_sensor().connected = false; });
    at(u.until_s, [](sim::World& world) { world.light_sensor().connected = true; });
  }
  for (const FailingReads& f : c.failing) {
    const int n = f.reads;
    at(f.at_s, [n](sim::World& world) { world.light_sensor().fail_reads = n; });
  }
  w().light_sensor().bus_present = !c.bus_missing;
  escape_flag = 0;

  testkit::FdCapture err(STDERR_FILENO);
  run();
  const std::string errors = err.stop();

  const std::string out = log();
  EXPECT_EQ(has(out, "ふた開いた\n"), c.opens);
  EXPECT_EQ(count("timer2_cancel"), c.opens ? 1u : 0u);
  EXPECT_TRUE(returned());
  EXPECT_EQ(quit_flag, 0) << "the visit was still going at 120 s";
  EXPECT_EQ(trash_timer == 1, c.timed_out);
  EXPECT_EQ(escape_flag, 0);
  EXPECT_EQ(circle_flag, 0);

  // The reference: readings from the stop to the timer's start, at once
  // one after the other (each waits 500 ms for the sensor).
  const auto& calls = trace().calls();
  const std::size_t stay = index_of(trace(), "set_stay");
  const std::size_t timer = index_of(trace(), "timer2_srd_create");
  ASSERT_LT(timer, calls.size());
  ASSERT_LT(stay, timer);
  std::size_t reads = 0;
  for (std::size_t i = stay; i < timer; ++i) reads += calls[i].name == "wiringPiI2CReadReg16";
  EXPECT_EQ(reads, static_cast<std::size_t>(c.reference_reads));
  EXPECT_NEAR(static_cast<double>(calls[timer].t_us - calls[stay].t_us) * 1e-6,
              0.5 * c.reference_reads, 0.01);

  // When the lid counted as shut: "ふた閉じた" and its announcement 4.
  const auto shut = std::find_if(calls.begin(), calls.end(), [](const sim::Call& k) {
    return k.name == "speak" && k.i(0) == 4;
  });
  if (c.shut_from_s >= kNever) {
    EXPECT_EQ(shut, calls.end());
    EXPECT_FALSE(has(out, "ふた閉じた"));
  } else {
    ASSERT_NE(shut, calls.end());
    const double t = static_cast<double>(shut->t_us) * 1e-6;
    EXPECT_GE(t, c.shut_from_s);
    EXPECT_LE(t, c.shut_until_s);
  }

  // When the back-off began.
  const auto back = std::find_if(
      calls.begin() + static_cast<std::ptrdiff_t>(timer), calls.end(),
      [](const sim::Call& k) { return k.name == "request_set_runmode" && k.i(0) == 1; });
  ASSERT_NE(back, calls.end());
  const double t = static_cast<double>(back->t_us) * 1e-6;
  EXPECT_GE(t, c.back_from_s);
  EXPECT_LE(t, c.back_until_s);

  std::size_t dead = 0;
  for (const std::string& line : lines(errors))
    dead += line == "light sensor: no reading for 30 s; the lid counts as shut";
  EXPECT_EQ(dead, c.dead_lines) << errors;
  if (c.bus_missing) {
    EXPECT_TRUE(has(errors, "i2c: cannot open ")) << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Collection, LightFailure, ::testing::ValuesIn(kLightFailures),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- the foot ----

struct FootCase {
  double second_gap_cm;
  bool foot;
};
void PrintTo(const FootCase& c, std::ostream* os) { *os << "40.5 cm, then " << c.second_gap_cm; }

class Foot : public Collect, public ::testing::WithParamInterface<FootCase> {};

TEST_P(Foot, FortyTwiceIsAFootAndTheRatioReadBeforeThePauseCounts) {
  Scene s;
  s.foot_s = 3;
  s.taken_s = 3.5;  // the rubbish goes during the 2 s pause
  play(s);
  const double gap = GetParam().second_gap_cm;
  at(4, [gap](sim::World& world) { place_foot(world, gap); });
  run();
  const std::string out = log();
  EXPECT_EQ(has(out, "足だった\n巡回ルートへ戻る"), GetParam().foot);
  EXPECT_EQ(has(out, "ゴミ消えた"), !GetParam().foot);

  // The pass with the pause: one camera report before it, none after, and
  // with that report's size the pass goes on to its 100 us sleep.
  const auto& c = trace().calls();
  std::size_t first = 0;
  while (first < c.size() && !(c[first].name == "uss_get_f" && c[first].ret <= 40)) ++first;
  ASSERT_LT(first + 2, c.size());
  ASSERT_GT(first, 0u);
  EXPECT_EQ(c[first - 1].text(), "circle_get_cg(160, 151, 50)");
  EXPECT_EQ(c[first].ret, 40);
  EXPECT_EQ(c[first + 1].text(), "sleep(2)");
  EXPECT_EQ(c[first + 2].name, "uss_get_f");
  EXPECT_EQ(c[first + 2].ret, GetParam().foot ? 40 : 41);
  if (!GetParam().foot) {
    ASSERT_LT(first + 3, c.size());
    EXPECT_EQ(c[first + 3].text(), "usleep(100)");
    // The next pass reads the drop and leaves for the lid wait.
    std::size_t next = first + 3;
    while (c[next].name != "circle_get_cg") ++next;
    EXPECT_EQ(c[next][2], 10);
  }
}

INSTANTIATE_TEST_SUITE_P(Gaps, Foot,
                         ::testing::Values(FootCase{40.5, true}, FootCase{41.5, false}));

// ---- the full bin ----

TEST_F(Collect, FullBinLoopSpeaksEachPassUntilEmptiedAndShut) {
  Scene s = visit(true);
  // Passes read the infrared sensor at 10.5, 14, 17.5, 21, 24.5, 28 and 31.5 s
  // and the light half a second later: full in the first three, the lid
  // held open after the emptying in the next three, then a pass that finds
  // both over and ends the loop.
  s.emptied_s = 20;
  play(s);
  at(19, [](sim::World& world) { world.bin().lid_open = true; });
  at(30, [](sim::World& world) { world.bin().lid_open = false; });
  run();
  const auto l = lines(log());
  auto it = std::find(l.begin(), l.end(), "満杯だった");
  ASSERT_NE(it, l.end());
  const std::vector<std::string> want = {"満杯だった",   "満杯中",       "満杯中",
                                         "満杯中",       "ふた開いてる", "ふた開いてる",
                                         "ふた開いてる", "満杯じゃない", "巡回ルートへ戻る"};
  ASSERT_GE(static_cast<std::size_t>(l.end() - it), want.size());
  EXPECT_EQ(std::vector<std::string>(it, it + 9), want);
  std::vector<int> codes;
  for (const auto& v : values_of(trace(), "speak"))
    if (v[0] != 2) codes.push_back(static_cast<int>(v[0]));
  EXPECT_EQ(codes, (std::vector<int>{4, 5, 5, 5, 3, 3, 3}));
  // Three seconds between passes, besides the light reading.
  const auto sleeps = values_of(trace(), "sleep");
  EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), std::vector<double>{3}), 1 + 7);
}

TEST_F(Collect, SecondVisitAfterATimeoutWaitsNormally) {
  play(Scene{});
  run();
  EXPECT_TRUE(returned());
  EXPECT_EQ(trash_timer, 1) << "the timeout exit leaves the flag as the timer set it";
  EXPECT_EQ(count("clear_trash_timer"), 0u);

  // The next call starts from a fresh world and the flag still at 1.
  play(visit());
  run();
  const std::string out = log();
  EXPECT_TRUE(has(out, "ゴミ消えた\nふた開くの待ち\nふた開いた\nふた閉じた\n"));
  EXPECT_EQ(count("timer2_cancel"), 1u);
}

// ---- the full-bin notification, against a real service on loopback ----

// The stand-in service of the notification tests; the collection is pointed
// at it through the environment, as a user would.
class LoopbackService {
 public:
  LoopbackService() {
    setenv("BINBOT_NOTIFY_URL", service_.url().c_str(), 1);
    setenv("BINBOT_NOTIFY_TOKEN", "Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k", 1);
  }
  ~LoopbackService() {
    unsetenv("BINBOT_NOTIFY_URL");
    unsetenv("BINBOT_NOTIFY_TOKEN");
  }
  bool up() const { return service_.port() > 0; }
  // The request lines of what arrived, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const std::string& raw : service_.requests()) out.push_back(raw.substr(0, raw.find('\r')));
    return out;
  }

 private:
  notify_service::Service service_;
};

TEST_F(Collect, BinFullForManyPassesIsReportedOncePerCall) {
  LoopbackService service;
  ASSERT_TRUE(service.up());
  Scene s = visit(true);
  s.emptied_s = 30;  // six passes, each reading the bin full
  for (int call = 1; call <= 2; ++call) {
    play(s);
    run();
    EXPECT_EQ(count("get_infrared"), 1u + 7u);
    EXPECT_EQ(service.requests().size(), static_cast<std::size_t>(call)) << "call " << call;
  }
  EXPECT_EQ(service.requests(), (std::vector<std::string>(2, "POST /api/notify HTTP/1.1")));
}

TEST_F(Collect, BinFullAtTheTestButNoLongerInTheFirstPassIsStillReported) {
  LoopbackService service;
  ASSERT_TRUE(service.up());
  Scene s = visit(true);
  s.emptied_s = 10;  // after the test at 8.5 s, before the first pass at 10.5 s
  play(s);
  run();
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(has(log(), "満杯だった\n満杯じゃない\n巡回ルートへ戻る\n"));
}

TEST_F(Collect, BinNotFullAfterTheLidClosedIsNotReported) {
  LoopbackService service;
  ASSERT_TRUE(service.up());
  play(visit(false));
  run();
  EXPECT_TRUE(has(log(), "満杯検知\n巡回ルートへ戻る\n"));
  EXPECT_TRUE(service.requests().empty());
}

}  // namespace
