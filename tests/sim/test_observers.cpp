/* What the world announces to the listeners of a run, with the world linked
 * alone (no controller, no routines: the build holds the world to the rooms
 * below it): each drive change, each wait after its events, the room's
 * obstacles, the story's lines, the calls and readings to those who hear
 * them, and a run asked to end, once. */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace {

// Writes down what it hears, one line each.
class Log final : public sim::Observer {
 public:
  // The two masks are separate: hears picks kinds of news such as waits, calls and the story,
  // sensors picks whose readings arrive. Obstacle news comes even with both at 0.
  explicit Log(unsigned hears = 0, unsigned sensors = 0) : hears_(hears), sensors_(sensors) {}
  unsigned hears() const override { return hears_; }
  unsigned sensors() const override { return sensors_; }
  void drive_changed(const sim::World& w) override {
    add(w, "drive " + std::to_string(w.drive().mode));
  }
  void waited(sim::World& w, std::int64_t us) override { add(w, "waited " + std::to_string(us)); }
  void end_asked(sim::World& w, const char* why) override { add(w, std::string("end ") + why); }
  void obstacle_placed(const sim::World& w, std::size_t i, std::int64_t from_us) override {
    add(w, "placed " + std::to_string(i) + " from " + std::to_string(from_us));
  }
  void obstacle_appeared(const sim::World& w, std::size_t i) override {
    add(w, "appeared " + std::to_string(i));
  }
  void obstacle_removed(const sim::World& w, std::size_t i) override {
    add(w, "removed " + std::to_string(i));
  }
  void told(const sim::World& w, std::string_view line) override {
    add(w, "told " + std::string(line));
  }
  void called(const sim::World& w, const sim::Call& c) override { add(w, "called " + c.text()); }
  void reading(const sim::World& w, const sim::Reading& r) override {
    std::string s = "reading " + std::to_string(static_cast<int>(r.sensor)) + ":";
    // Values are cut to whole numbers and the sensor is written as its enum number, so renumbering
    // sim::Sensor changes the lines the tests expect.
    for (std::size_t i = 0; i < r.n; ++i) s += " " + std::to_string(static_cast<int>(r[i]));
    add(w, s);
  }
  std::vector<std::string> lines;

 private:
  void add(const sim::World& w, const std::string& what) {
    // The time is the world's clock at the moment of the announcement, so the expected lines check
    // when something was told as well as in which order.
    lines.push_back(std::to_string(w.now_us()) + " " + what);
  }
  unsigned hears_, sensors_;
};

class Observed : public ::testing::Test {
 protected:
  // The test framework builds a new fixture for each test, so each one starts from a reset world
  // with its clock at 0 and adds its own listeners.
  sim::World& w = sim::reset();
};

TEST_F(Observed, DriveChangesAndWaitsComeAfterTheEventsDueOnTheWay) {
  Log log(sim::kHearsWaits);
  w.observers().add(&log);
  // The request falls due halfway through the wait below and replaces the turn. It must be told at
  // 500, before the wait itself is told at 1000.
  w.at(500, [](sim::World& world) { world.request(1, 20, 10); });
  w.request(2, 30, 90);
  w.wait(1000);
  // Placing the robot by hand is told as a drive change too, although the mode is still 1: 10 cm
  // at 20 cm/s would take half a second, and only 500 microseconds have passed.
  w.set_pose({100, 100, 0});
  w.observers().remove(&log);
  // After its removal the log must hear nothing, so this wait adds no line.
  w.wait(1000);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 drive 2", "500 drive 1", "1000 waited 1000",
                                                 "1000 drive 1"}));
}

TEST_F(Observed, AnObstacleIsPlacedThenAppearsAndGoes) {
  Log log;
  w.observers().add(&log);
  // With times given, the obstacle is announced three times: when placed, with the time it will
  // appear, then at 2000 and at 5000 as the clock passes them. The index is its place in the order
  // of placing.
  sim::place_obstacle(w, sim::Obstacle{500, 300, 10}, 2000, 5000);
  // Without times it stands from 0 on, so being placed is its only news: no appearance and no
  // removal follow.
  sim::place_obstacle(w, sim::Obstacle{100, 300, 10});
  w.wait(6000);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"0 placed 0 from 2000", "0 placed 1 from 0",
                                                 "2000 appeared 0", "5000 removed 0"}));
}

TEST_F(Observed, OnlyThoseWhoHearCallsAndReadingsAreToldThem) {
  Log none, calls(sim::kHearsCalls),
      readings(0, sim::sensor_bit(sim::Sensor::kUltrasonic) |
                      sim::sensor_bit(sim::Sensor::kFrontDistance));
  Log cameras(0, sim::sensor_bit(sim::Sensor::kFrontCamera));
  for (Log* l : {&none, &calls, &readings, &cameras}) w.observers().add(l);
  // This call belongs to no sensor, so it reaches the calls log but makes no reading.
  w.call("set_stay", {1});
  // The last argument is the call's result. It ends the reading, as the 1 after the four values,
  // but isn't part of the call's text.
  w.call(sim::Sensor::kUltrasonic, "uss_detection", {30, 200, 50, 60}, 1);
  w.call(sim::Sensor::kFrontDistance, "uss_get_f", {}, 30);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_TRUE(cameras.lines.empty()) << "a camera's listener hears no other sensor";
  EXPECT_EQ(calls.lines, (std::vector<std::string>{"0 called set_stay(1)",
                                                   "0 called uss_detection(30, 200, 50, 60)",
                                                   "0 called uss_get_f()"}));
  // A reading holds the values the routine got: the call's, and its result
  // where that is the reading.
  EXPECT_EQ(readings.lines,
            (std::vector<std::string>{"0 reading 4: 30 200 50 60 1", "0 reading 5: 30"}));
  EXPECT_EQ(w.trace().count("uss_detection"), 1u) << "the trace keeps every call all the same";
}

TEST_F(Observed, TheStoryIsToldWholeToThoseWhoHearIt) {
  Log deaf, story(sim::kHearsStory);
  w.observers().add(&deaf);
  // Told before the story's listener is added; lines aren't kept for latecomers, so it must be
  // missing from the expected list.
  sim::tell(w, "nobody hears %d", 1);
  w.observers().add(&story);
  // 300 characters make the formatted line long enough to show up a short fixed buffer: the
  // closing full stop must still arrive.
  const std::string long_part(300, 'x');
  sim::tell(w, "battery: %.2f V", 4.5);
  sim::tell(w, "a long line: %s.", long_part.c_str());
  EXPECT_TRUE(deaf.lines.empty());
  EXPECT_EQ(story.lines, (std::vector<std::string>{"0 told battery: 4.50 V",
                                                   "0 told a long line: " + long_part + "."}));
}

TEST_F(Observed, ARunAskedToEndIsToldOnceAtTheEndOfThatWait) {
  Log log(sim::kHearsWaits);
  w.observers().add(&log);
  w.at(300, [](sim::World& world) {
    // The first reason stays and the second is dropped. The listener hears of it only at 1000,
    // after the wait is announced, not at 300 when it was asked; the second wait doesn't repeat
    // it.
    world.ask_to_end("flat battery");
    world.ask_to_end("no place left");
  });
  w.wait(1000);
  w.wait(1000);
  EXPECT_STREQ(w.end_asked(), "flat battery");
  EXPECT_EQ(log.lines, (std::vector<std::string>{"1000 waited 1000", "1000 end flat battery",
                                                 "2000 waited 1000"}));
}

}  // namespace
