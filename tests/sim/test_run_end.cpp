/* Every end of a run tells a whole summary: after the last visit, at a quit
 * before the first visit, and at a quit in the middle of the patrol, which
 * ends the program from inside one of the routine's waits. */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "common/robot.h"
#include "sim/controller.h"
#include "sim/quit_watch.h"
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

sim::Summary summary(int visits, std::initializer_list<std::pair<Outcome, int>> outcomes,
                     bool quit, int reports, double cm, double s) {
  sim::Summary r;
  r.visits = visits;
  for (const auto& [o, n] : outcomes) r.outcomes[static_cast<std::size_t>(o)] = n;
  r.quit = quit;
  r.notifications = reports;
  r.driven_cm = cm;
  r.seconds = s;
  return r;
}

TEST(Summary, EveryEndReadsAsOneWholeLine) {
  const struct {
    sim::Summary s;
    const char* line;
  } cases[] = {
      {summary(3, {{Outcome::kCollected, 2}, {Outcome::kFull, 1}}, false, 1, 1061, 148.94),
       "binbot-sim: 3 visits in 148.9 s: 2 collected, 1 collected, bin full and emptied; "
       "1 full-bin report to the notification service; 1061 cm driven\n"},
      {summary(1, {{Outcome::kQuit, 1}}, true, 0, 0, 2.35),
       "binbot-sim: 1 visit in 2.4 s: 1 quit; 0 full-bin reports to the notification service; "
       "0 cm driven\n"},
      {summary(0, {}, true, 0, 0, 0),
       "binbot-sim: 0 visits in 0.0 s: quit before the first visit; 0 full-bin reports to the "
       "notification service; 0 cm driven\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary_line(c.s), c.line);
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
  EXPECT_EQ(summary_line(s).rfind("binbot-sim: 0 visits in 0.0 s: quit before the first visit; ", 0),
            0u);
}

TEST_F(RunEnd, QuitDuringThePatrolEndsTheProgramThroughItsEndWithTheVisitCountedAsQuit) {
  sim::watch_quit_flag(w(), [](sim::World& world) {
    std::fflush(stdout);
    sim::print_summary(sim::summary_so_far(world), stderr);
    std::fflush(stderr);
    _exit(7);  // the program's own status
  });
  w().at(3'000'000, [](sim::World&) { quit_flag = 1; });
  EXPECT_EXIT(sim::run_visits(w(), 2), ::testing::ExitedWithCode(7),
              "^binbot-sim: 1 visit in 3\\.[0-9] s: 1 quit; 0 full-bin reports to the notification "
              "service; [0-9]+ cm driven\n$");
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

}  // namespace
