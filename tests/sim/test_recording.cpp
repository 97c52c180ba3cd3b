/* The recording behind a run's pictures: its pose timeline against the
 * world's own poses, what it says the robot was doing, the items' lives,
 * and the log tap that stamps the routines' lines without changing them. */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/robot.h"
#include "sim/controller/controller.h"
#include "sim/controller/run_defaults.h"
#include "sim/pictures/log_tap.h"
#include "sim/pictures/recording.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

using sim::Activity;
using sim::EventKind;

struct Sample {
  std::int64_t t_us;
  sim::Pose pose;
};

// Samples the world's pose every step_us, from the world's own events.
void sample_every(sim::World& w, std::int64_t step_us, std::vector<Sample>* out) {
  w.after(step_us, [step_us, out](sim::World& world) {
    out->push_back({world.now_us(), world.pose()});
    sample_every(world, step_us, out);
  });
}

// The routines as the run hears of them, from the controller's loop and the
// link-time wraps: "+" entered (with the avoid code), "-" left (with the
// result).
class RoutineLog final : public sim::Observer {
 public:
  void visit_begins(const sim::World&, int visit) override {
    lines.push_back("visit " + std::to_string(visit));
  }
  void visit_ends(const sim::World&, int visit, sim::Outcome o) override {
    lines.push_back("visit " + std::to_string(visit) + ": " + sim::outcome_name(o));
  }
  void routine_entered(const sim::World&, sim::Routine r, int arg) override {
    lines.push_back(std::string("+") + sim::routine_name(r) + " " + std::to_string(arg));
  }
  void routine_left(const sim::World&, sim::Routine r, int result) override {
    lines.push_back(std::string("-") + sim::routine_name(r) + " " + std::to_string(result));
  }
  std::vector<std::string> lines;
};

class Recorded : public testkit::SimTest {
 protected:
  // The run of the README's obstacle example: a person stands in the
  // approach's way from 17 s to 26 s; the avoidance manoeuvre answers.
  sim::World& obstacle_world(bool drive_errors = false) {
    sim::Config c;
    c.drive_error.on = drive_errors;
    c.seed = 1;
    sim::date_by_seed(c);  // as binbot-sim dates it
    c.visit.visitors = {sim::Visitor::kDrop};
    sim::World& w = rebuild(c);
    rec_ = std::make_unique<sim::Recording>(w);
    w.observers().add(rec_.get());
    sim::place_obstacle(w, sim::Obstacle{305, 113, 15}, 17'000'000, 26'000'000);
    return w;
  }
  void TearDown() override {
    sim::world().observers().remove(rec_.get());
    testkit::SimTest::TearDown();
  }
  std::unique_ptr<sim::Recording> rec_;
};

TEST_F(Recorded, PoseTimelineMatchesTheWorldThroughAWholeVisit) {
  // An exact drive, and one whose runs and turns end a little off and that
  // coasts a little when stopped.
  for (const bool errors : {false, true}) {
    SCOPED_TRACE(errors ? "drive errors" : "exact drive");
    sim::World& w = obstacle_world(errors);
    std::vector<Sample> samples;
    sample_every(w, 50'000, &samples);
    sim::run_visits(w, 1);
    rec_->finish(w);
    ASSERT_GT(samples.size(), 500u);
    int moving = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const Sample& x = samples[i];
      const sim::Pose p = rec_->pose_at(x.t_us);
      SCOPED_TRACE("t = " + std::to_string(x.t_us) + " us");
      ASSERT_NEAR(p.x, x.pose.x, 1e-6);
      ASSERT_NEAR(p.y, x.pose.y, 1e-6);
      ASSERT_NEAR(sim::normalize_deg(p.heading - x.pose.heading), 0.0, 1e-6);
      if (i > 0 &&
          (samples[i - 1].pose.x != x.pose.x || samples[i - 1].pose.heading != x.pose.heading))
        ++moving;
    }
    // Turns, straight runs, the manoeuvre: most of the samples are on the move.
    EXPECT_GT(moving, 150);
  }
}

TEST_F(Recorded, ActivitiesFollowTheRoutinesThroughAnAvoidance) {
  sim::World& w = obstacle_world();
  sim::run_visits(w, 1);
  rec_->finish(w);
  std::vector<Activity> seq;
  for (const sim::Keyframe& k : rec_->keyframes())
    if (seq.empty() || seq.back() != k.activity) seq.push_back(k.activity);
  // The patrol begins at once: no moment of idling before it.
  const std::vector<Activity> want = {Activity::kPatrol,    Activity::kApproach, Activity::kAvoid,
                                      Activity::kApproach,  Activity::kWaiting,  Activity::kBackOff,
                                      Activity::kFinalTurn, Activity::kIdle};
  EXPECT_EQ(seq, want);

  // From the trace: the stop at the target, the alarm's manoeuvre, the
  // back-off's first backward request.
  const auto stays = trace().named("set_stay");
  ASSERT_EQ(stays.size(), 1u);
  EXPECT_EQ(rec_->activity_at(stays[0].t_us), Activity::kWaiting);
  std::int64_t backoff_us = -1;
  for (const sim::Call& c : trace().named("request_set_runmode"))
    if (c.t_us > stays[0].t_us && c.i(0) == 1 && c.i(2) < 0 && backoff_us < 0) backoff_us = c.t_us;
  ASSERT_GE(backoff_us, 0);
  EXPECT_EQ(rec_->activity_at(backoff_us), Activity::kBackOff);
  EXPECT_EQ(rec_->activity_at(backoff_us - 1), Activity::kWaiting);

  std::vector<const sim::Event*> alarms, arrivals;
  for (const sim::Event& e : rec_->events()) {
    if (e.kind == EventKind::kAlarm) alarms.push_back(&e);
    if (e.kind == EventKind::kArrival) arrivals.push_back(&e);
  }
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0]->text, "front alarm");
  EXPECT_EQ(rec_->activity_at(alarms[0]->t_us), Activity::kAvoid);
  EXPECT_GE(alarms[0]->t_us, 17'000'000);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0]->t_us, stays[0].t_us);
  EXPECT_DOUBLE_EQ(arrivals[0]->x, w.visit().record.stay_x);

  // The person in the way, with the window it stood in.
  ASSERT_EQ(rec_->obstacles().size(), 1u);
  EXPECT_EQ(rec_->obstacles()[0].from_us, 17'000'000);
  EXPECT_EQ(rec_->obstacles()[0].until_us, 26'000'000);
}

// The same visit with someone stepping behind the robot while it waits: the
// back-off hears them, the manoeuvre goes forward, the back-off goes on.
TEST_F(Recorded, RearAlarmInTheBackOffIsAnAvoidanceBetweenBackOffs) {
  sim::World& probe = obstacle_world();
  sim::run_visits(probe, 1);
  const sim::VisitRecord stay = probe.visit().record;
  std::int64_t stay_us = -1, backoff_us = -1;
  for (const sim::Call& c : trace().named("set_stay")) stay_us = c.t_us;
  for (const sim::Call& c : trace().named("request_set_runmode"))
    if (c.t_us > stay_us && c.i(0) == 1 && c.i(2) < 0 && backoff_us < 0) backoff_us = c.t_us;
  ASSERT_GT(stay_us, 0);
  ASSERT_GT(backoff_us, stay_us);

  sim::World& w = obstacle_world();
  // 40 cm behind the robot's rim: clear at the stop, heard once it backs.
  const double a = stay.stay_heading * 3.14159265358979323846 / 180.0;
  const double behind = sim::kRobotRadius + 40 + 10;
  sim::place_obstacle(
      w, sim::Obstacle{stay.stay_x - behind * std::cos(a), stay.stay_y - behind * std::sin(a), 10},
      stay_us + 1'000'000, backoff_us + 3'000'000);
  RoutineLog routines;
  w.observers().add(&routines);
  sim::run_visits(w, 1);
  w.observers().remove(&routines);
  rec_->finish(w);
  // Each manoeuvre inside the routine that called it, the return inside the
  // collection.
  EXPECT_EQ(routines.lines,
            (std::vector<std::string>{"visit 1", "+routine_search 0", "-routine_search 0",
                                      "+routine_trash_detection 0", "+routine_avoid 1",
                                      "-routine_avoid 0", "+return_search 0", "+routine_avoid 2",
                                      "-routine_avoid 0", "-return_search 0",
                                      "-routine_trash_detection 0", "visit 1: collected"}));
  std::vector<Activity> seq;
  for (const sim::Keyframe& k : rec_->keyframes())
    if (seq.empty() || seq.back() != k.activity) seq.push_back(k.activity);
  const std::vector<Activity> want = {
      Activity::kPatrol,    Activity::kApproach, Activity::kAvoid, Activity::kApproach,
      Activity::kWaiting,   Activity::kBackOff,  Activity::kAvoid, Activity::kBackOff,
      Activity::kFinalTurn, Activity::kIdle};
  EXPECT_EQ(seq, want);
  std::vector<std::string> alarms;
  for (const sim::Event& e : rec_->events())
    if (e.kind == EventKind::kAlarm) alarms.push_back(e.text);
  EXPECT_EQ(alarms, (std::vector<std::string>{"front alarm", "rear alarm"}));
}

TEST_F(Recorded, ItemsKeepWhereTheyLayAndWhenTheyWereTaken) {
  sim::World& w = obstacle_world();
  sim::run_visits(w, 1);
  rec_->finish(w);
  ASSERT_EQ(w.targets().size(), 2u);  // the first collected, a new one placed
  ASSERT_EQ(rec_->items().size(), 2u);
  std::int64_t taken_us = -1, shut_us = -1;
  for (const sim::Event& e : rec_->events()) {
    if (e.kind == EventKind::kTaken) taken_us = e.t_us;
    if (e.kind == EventKind::kLidShut) shut_us = e.t_us;
  }
  ASSERT_GT(taken_us, 0);
  ASSERT_GT(shut_us, taken_us);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rec_->items()[i].x, w.targets()[i].x);
    EXPECT_EQ(rec_->items()[i].y, w.targets()[i].y);
  }
  EXPECT_EQ(rec_->items()[0].from_us, 0);
  EXPECT_EQ(rec_->items()[0].taken_us, taken_us);
  // The new item turns up when the rubbish goes in, before the lid shuts.
  EXPECT_GT(rec_->items()[1].from_us, taken_us);
  EXPECT_LT(rec_->items()[1].from_us, shut_us);
  EXPECT_EQ(rec_->items()[1].taken_us, -1);
}

TEST_F(Recorded, HalfTurnsUnwrapTheWayTheyTurned) {
  sim::World& w = obstacle_world();
  w.set_pose({300, 200, 10});
  struct Turn {
    int amount;
    double unwrapped_end;
  };
  // From 10 degrees: -180 ends at -170 unwrapped, +180 back at 10, then
  // +180 again at 190, +90 at 280 and +100 past the full turn at 380.
  const Turn turns[] = {{-180, -170}, {180, 10}, {180, 190}, {90, 280}, {100, 380}};
  for (const Turn& t : turns) {
    w.request(2, 90, t.amount);
    w.wait(5'000'000);
    w.request(0, 0, 0);
    EXPECT_NEAR(rec_->keyframes().back().heading, t.unwrapped_end, 1e-9) << t.amount;
  }
  // Halfway through the first half turn (90 deg/s): 90 degrees clockwise.
  ASSERT_EQ(rec_->keyframes().front().t_us, 0);
  EXPECT_NEAR(rec_->pose_at(1'000'000).heading, 280.0, 1e-9);
  EXPECT_NEAR(rec_->pose_at(2'500'000).heading, 190.0, 1e-9);  // done after 2 s
}

// The tap in front of stdout: the same bytes come out, and each line is
// stamped with the virtual time of its first character.
TEST_F(Recorded, LogTapPassesBytesOnAndStampsLines) {
  sim::World& w = obstacle_world();
  testkit::FdCapture out(STDOUT_FILENO);
  ASSERT_TRUE(sim::tap_log(w, *rec_));
  std::printf("\n 探索ルーチン[%d]開始\n", 0);
  w.wait(1500);
  std::puts("巡回ルーチン終了");
  std::printf("half ");
  w.wait(250);
  std::printf("a line\r\nlast");
  w.wait(100);
  sim::untap_log();
  std::printf("after the tap\n");
  const std::string bytes = out.stop();

  EXPECT_EQ(bytes, "\n 探索ルーチン[0]開始\n巡回ルーチン終了\nhalf a line\r\nlastafter the tap\n");
  struct Want {
    std::int64_t t_us;
    std::string text;
  };
  const std::vector<Want> want = {{0, ""},
                                  {0, " 探索ルーチン[0]開始"},
                                  {1500, "巡回ルーチン終了"},
                                  {1500, "half a line\r"},
                                  {1750, "last"}};
  ASSERT_EQ(rec_->log().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(rec_->log()[i].t_us, want[i].t_us) << i;
    EXPECT_EQ(rec_->log()[i].text, want[i].text) << i;
  }
}

}  // namespace
