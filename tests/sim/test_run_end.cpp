/* Every end of a run tells a whole summary: after the last visit, at a quit
 * before the first visit, and at a quit in the middle of the patrol or an
 * end asked for there, which end the program from inside one of the
 * routine's waits. */
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "collect/notify.h"
#include "collect/notify_settings.h"
#include "common/robot.h"
#include "sim/controller/controller.h"
#include "sim/program/quit_watch.h"
#include "tests/collect/notify_service.h"
#include "tests/testkit/testkit.h"

namespace {

using sim::Outcome;

std::string summary_line(const sim::Summary& s) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  sim::print_summary(s, f);
  std::fclose(f);
  std::string out(buf, size);
  std::free(buf);
  return out;
}

sim::Summary summary(int visits, std::initializer_list<std::pair<Outcome, int>> outcomes, bool quit,
                     std::initializer_list<std::pair<notify_outcome, int>> reports, double cm,
                     double s) {
  sim::Summary r;
  r.visits = visits;
  for (const auto& [o, n] : outcomes) r.outcomes[static_cast<std::size_t>(o)] = n;
  r.quit = quit;
  for (const auto& [o, n] : reports) {
    r.reports[static_cast<std::size_t>(o)] = n;
    r.notifications += n;
  }
  r.driven_cm = cm;
  r.seconds = s;
  return r;
}

TEST(Summary, EveryEndReadsAsOneWholeLine) {
  struct {
    sim::Summary s;
    const char* line;
    sim::Activity during = sim::Activity::kIdle;  // of the world's own end
  } cases[] = {
      {summary(3, {{Outcome::kCollected, 2}, {Outcome::kFull, 1}}, false,
               {{NOTIFY_NOT_CONFIGURED, 1}}, 1061, 148.94),
       "binbot-sim: 3 visits in 148.9 s: 2 collected, 1 collected, bin full and emptied; "
       "1 full-bin report: 1 not sent, no service configured; 1061 cm driven\n"},
      {summary(5, {{Outcome::kFull, 4}, {Outcome::kQuit, 1}}, true,
               {{NOTIFY_REFUSED, 1}, {NOTIFY_DELIVERED, 2}, {NOTIFY_ABANDONED, 1}}, 20, 300),
       "binbot-sim: 5 visits in 300.0 s: 4 collected, bin full and emptied, 1 quit; "
       "4 full-bin reports: 2 delivered, 1 abandoned at the quit, 1 not sent, refused by the "
       "settings; 20 cm driven\n"},
      {summary(1, {{Outcome::kQuit, 1}}, true, {}, 0, 2.35),
       "binbot-sim: 1 visit in 2.4 s: 1 quit; no full-bin report; 0 cm driven\n"},
      {summary(0, {}, true, {}, 0, 0),
       "binbot-sim: 0 visits in 0.0 s: quit before the first visit; no full-bin report; "
       "0 cm driven\n"},
      {summary(3, {{Outcome::kCollected, 2}, {Outcome::kFlat, 1}}, false, {}, 900, 64800),
       "binbot-sim: 3 visits in 64800.0 s: 2 collected, 1 battery flat during the patrol; "
       "no full-bin report; 900 cm driven\n",
       sim::Activity::kPatrol},
      {summary(1, {{Outcome::kFlat, 1}}, false, {}, 40, 600),
       "binbot-sim: 1 visit in 600.0 s: 1 battery flat during the avoidance manoeuvre; "
       "no full-bin report; 40 cm driven\n",
       sim::Activity::kAvoid},
      {summary(2, {{Outcome::kFull, 1}, {Outcome::kNothingLeft, 1}}, false,
               {{NOTIFY_NOT_CONFIGURED, 1}}, 500, 60),
       "binbot-sim: 2 visits in 60.0 s: 1 collected, bin full and emptied, 1 nothing left to "
       "collect during the patrol; 1 full-bin report: 1 not sent, no service configured; "
       "500 cm driven\n",
       sim::Activity::kPatrol},
  };
  for (auto c : cases) {
    c.s.ended_during = c.during;
    EXPECT_EQ(summary_line(c.s), c.line);
  }
}

class RunEnd : public testkit::SimTest {
 protected:
  sim::Config config() const override {
    sim::Config c;
    c.seed = 11;  // a long patrol: about 95 virtual seconds
    c.visit.visitors = {sim::Visitor::kDrop, sim::Visitor::kDrop};
    return c;
  }
};

TEST_F(RunEnd, QuitBeforeTheFirstVisitIsAWholeRunOfNone) {
  quit_flag = 1;
  const sim::Summary s = sim::run_visits(w(), 3);
  EXPECT_EQ(s.visits, 0);
  EXPECT_TRUE(s.quit);
  EXPECT_EQ(trace().count("request_set_runmode"), 1u) << "the controller's stop, nothing more";
  EXPECT_EQ(
      summary_line(s).rfind("binbot-sim: 0 visits in 0.0 s: quit before the first visit; ", 0), 0u);
}

TEST_F(RunEnd, QuitDuringThePatrolEndsTheProgramThroughItsEndWithTheVisitCountedAsQuit) {
  sim::watch_quit_flag(w(), [](sim::World& world) {
    std::fflush(stdout);
    sim::print_summary(sim::summary_so_far(world), stderr);
    std::fflush(stderr);
    _exit(7);  // the program's own status
  });
  w().at(3'000'000, [](sim::World&) { quit_flag = 1; });
  EXPECT_EXIT(
      sim::run_visits(w(), 2), ::testing::ExitedWithCode(7),
      "^binbot-sim: 1 visit in 3\\.[0-9] s: 1 quit; no full-bin report; [0-9]+ cm driven\n$");
}

// The program's end for a run asked to end: why, then the summary.
void end_with_summary(sim::World& world, const char* why) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", why);
  sim::print_summary(sim::summary_so_far(world), stderr);
  std::fflush(stderr);
  _exit(7);
}

// A listener (the quit key the patrol never reads) or the world itself (a
// flat battery, nothing left to collect) asks for the end: the loop ends the
// run in that wait, through the program's end, and the visit in progress
// counts as what it was asked as.
TEST_F(RunEnd, ARunAskedToEndEndsInThatWaitThroughTheLoopsEnd) {
  const struct {
    const char* why;
    std::optional<Outcome> as;
    const char* summary;
  } cases[] = {
      {"quit key", std::nullopt, "1 visit in 3\\.0 s: 1 quit; "},
      {"flat battery", Outcome::kFlat, "1 visit in 3\\.0 s: 1 battery flat during the patrol; "},
      {"room with nothing left to collect", Outcome::kNothingLeft,
       "1 visit in 3\\.0 s: 1 nothing left to collect during the patrol; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    rebuild(config());
    w().at(3'000'000, [&c](sim::World& world) {
      if (c.as)
        world.ask_to_end(c.why, *c.as);
      else
        world.ask_to_end(c.why);
    });
    sim::LoopHooks hooks;
    hooks.end_in_wait = end_with_summary;
    EXPECT_EXIT(sim::run_visits(w(), 2, hooks), ::testing::ExitedWithCode(7),
                std::string("^") + c.why + ": binbot-sim: " + c.summary);
  }
}

// A patrol that never finds its target reads no battery: the drive stops
// when the battery goes flat, and the world ends the run there, ten minutes
// in.
TEST_F(RunEnd, AFlatBatteryEndsAPatrolThatNeverFindsItsTarget) {
  sim::Config c = config();
  c.battery_volts = sim::kDriveCutoffVolts + 0.05;  // at 0.3 V an hour
  c.trace = false;                                  // some million polls
  rebuild(c);
  w().camera_script = [](const sim::World&, bool) { return sim::CameraReport{}; };
  w().at(1200'000'000, [](sim::World&) {
    std::fputs("still patrolling after twenty minutes\n", stderr);
    _exit(9);
  });
  sim::LoopHooks hooks;
  hooks.end_in_wait = [](sim::World& world, const char* why) {
    std::fprintf(stderr, "%s: ", why);
    sim::print_summary(sim::summary_so_far(world), stderr);
    // Stopped where the cut-off found it, for good.
    const sim::Pose at_cutoff = world.pose();
    world.wait(10'000'000);
    std::fprintf(stderr, "drive %d, moved %.3f cm\n", world.drive().mode,
                 std::hypot(world.pose().x - at_cutoff.x, world.pose().y - at_cutoff.y));
    std::fflush(stderr);
    _exit(7);
  };
  EXPECT_EXIT(sim::run_visits(w(), 2, hooks), ::testing::ExitedWithCode(7),
              "^flat battery: binbot-sim: 1 visit in 600\\.0 s: 1 battery flat during the "
              "patrol; no full-bin report; [0-9]+ cm driven\ndrive 0, moved 0\\.000 cm\n$");
}

TEST_F(RunEnd, QuitAfterAWholeVisitCountsThatVisitAsItEnded) {
  // The same world twice: once to see when the first visit ends, then with
  // the quit key 2 s into the second visit's patrol.
  sim::Config c = config();
  c.seed = 7;  // a short first visit
  rebuild(c);
  const sim::Summary first = sim::run_visits(w(), 1);
  ASSERT_EQ(first.outcomes[static_cast<std::size_t>(Outcome::kCollected)], 1);
  rebuild(c);
  testkit::reset_robot_state();
  sim::watch_quit_flag(w(), [](sim::World& world) {
    std::fflush(stdout);
    sim::print_summary(sim::summary_so_far(world), stderr);
    std::fflush(stderr);
    _exit(7);
  });
  w().at(static_cast<std::int64_t>(first.seconds * 1e6) + 2'000'000,
         [](sim::World&) { quit_flag = 1; });
  EXPECT_EXIT(sim::run_visits(w(), 3), ::testing::ExitedWithCode(7),
              "^binbot-sim: 2 visits in [0-9.]+ s: 1 collected, 1 quit; ");
}

// A full bin on the first visit, its report handed to the notification
// module with each kind of setting: the summary counts what the module says
// became of it, not merely that it was handed over.
TEST_F(RunEnd, SummaryTellsWhatBecameOfEachFullBinReport) {
  notify_service::Options answering, failing;
  failing.mode = "fail";
  notify_service::Service delivered_to(answering), failed_by(failing);
  ASSERT_NE(delivered_to.port(), 0) << delivered_to.log();
  ASSERT_NE(failed_by.port(), 0) << failed_by.log();
  const struct {
    const char* what;
    std::string url;  // empty: unset
    notify_outcome outcome;
  } cases[] = {
      {"no service", "", NOTIFY_NOT_CONFIGURED},
      {"plain http off this machine", "http://192.0.2.1/api/notify", NOTIFY_REFUSED},
      {"a service that fails", failed_by.url(), NOTIFY_NOT_DELIVERED},
      {"a service that answers", delivered_to.url(), NOTIFY_DELIVERED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::Config cfg;
    cfg.start = sim::Pose{300, 200, 0};
    cfg.targets = {{400, 200, 10}};
    cfg.visit.bin_fill = 0.7;  // full once the rubbish is in
    cfg.visit.visitors = {sim::Visitor::kDrop};
    rebuild(cfg);
    testkit::reset_robot_state();
    notify_load_config(nullptr);
    for (const char* v : {"BINBOT_NOTIFY_URL", "BINBOT_NOTIFY_TOKEN", "BINBOT_NOTIFY_CA_FILE",
                          "BINBOT_NOTIFY_CONNECT_TIMEOUT", "BINBOT_NOTIFY_TIMEOUT"})
      unsetenv(v);
    if (!c.url.empty()) setenv("BINBOT_NOTIFY_URL", c.url.c_str(), 1);
    const sim::Summary s = sim::run_visits(w(), 1);
    unsetenv("BINBOT_NOTIFY_URL");
    ASSERT_EQ(s.outcomes[static_cast<std::size_t>(Outcome::kFull)], 1);
    EXPECT_EQ(s.notifications, 1);
    sim::ReportCounts expected{};
    expected[static_cast<std::size_t>(c.outcome)] = 1;
    EXPECT_EQ(s.reports, expected);
    EXPECT_NE(summary_line(s).find(std::string("; 1 full-bin report: 1 ") +
                                   sim::report_outcome_name(c.outcome) + ";"),
              std::string::npos)
        << summary_line(s);
  }
  EXPECT_EQ(delivered_to.requests().size(), 1u);
  EXPECT_EQ(failed_by.requests().size(), 1u);
}

}  // namespace
