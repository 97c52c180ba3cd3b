/* What the robot can still do in the room: a new item that finds no place
 * waits for one and comes as soon as there is one, and a patrol with nothing
 * it could ever collect asks for the end of the run. */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/robot.h"
#include "sim/world/angles.h"
#include "sim/world/sensors.h"
#include "tests/testkit/testkit.h"

namespace {

constexpr std::int64_t kS = 1'000'000;

// An obstacle as the tests place it: at X,Y with radius R, from FROM s
// (0: now) until UNTIL s (-1: for good).
struct Placed {
  double x, y, r;
  double from_s = 0, until_s = -1;
};

std::size_t place(sim::World& w, const Placed& p) {
  return sim::place_obstacle(w, {p.x, p.y, p.r}, static_cast<std::int64_t>(p.from_s * kS),
                             p.until_s < 0 ? -1 : static_cast<std::int64_t>(p.until_s * kS));
}

// Twelve posts of radius 20 in a ring 80 cm round x,y: no gap the robot's
// 40 cm fits through, unless one post is left out.
std::vector<Placed> ring(double x, double y, bool gap) {
  std::vector<Placed> v;
  for (int k = gap ? 1 : 0; k < 12; ++k) {
    const double a = k * 30 * sim::kRadPerDeg;
    v.push_back({x + 80 * std::cos(a), y + 80 * std::sin(a), 20});
  }
  return v;
}

struct Case {
  const char* name;
  sim::Pose start;
  std::vector<Placed> obstacles;
  bool item = true;  // the one red item at 450,300 stays in the room
  int waiting = 0;   // new items waiting for a place
  bool something;    // expected
};

// Past the battery's life (7.4 V draining 0.3 V an hour: flat at 18 h).
constexpr double kAfterFlatS = 20 * 3600.0;

std::vector<Case> cases() {
  const sim::Pose mid{300, 200, 0}, corner{40, 40, 0};
  std::vector<Case> v = {
      {"an open room", mid, {}, true, 0, true},
      {"the item under an obstacle that stays", mid, {{450, 300, 80}}, true, 0, false},
      {"the item beside an obstacle", mid, {{450, 370, 40}}, true, 0, true},
      {"the obstacle over the item goes", mid, {{450, 300, 80, 0, 100}}, true, 0, true},
      {"it goes after the battery is flat", mid, {{450, 300, 80, 0, kAfterFlatS}}, true, 0, false},
      {"it comes only later", mid, {{450, 300, 80, 50, -1}}, true, 0, true},
      {"the robot walled in", mid, ring(300, 200, false), true, 0, false},
      {"a gap in the wall", mid, ring(300, 200, true), true, 0, true},
      {"no item, none waiting", mid, {}, false, 0, false},
      {"an item waits, the room open", mid, {}, false, 1, true},
      {"an item waits, the room covered for good", corner, {{300, 200, 200}}, false, 1, false},
      {"an item waits, the cover goes", corner, {{300, 200, 200, 0, 600}}, false, 1, true},
      // Walled in where no item could ever lie: off the walls, clear of the posts.
      {"an item waits, the robot walled in", {100, 100, 0}, ring(100, 100, false), false, 1, false},
  };
  return v;
}

class Outlook : public testkit::SimTest {
 protected:
  sim::World& build(const Case& k) {
    sim::Config c;
    c.start = k.start;
    c.targets = {{450, 300, 10}};
    sim::World& world = rebuild(c);
    for (const Placed& p : k.obstacles) place(world, p);
    if (!k.item) world.take_target(0);
    for (int i = 0; i < k.waiting; ++i) world.outlook().item_waits();
    return world;
  }
};

TEST_F(Outlook, SomethingToCollectWhileAnItemOrAPlaceForOneLiesWithinReach) {
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(build(k).outlook().something_to_collect(), k.something);
  }
}

TEST_F(Outlook, ScriptedCamerasAreNotJudged) {
  sim::World& world = build(cases()[1]);  // the item under an obstacle
  world.camera_script = [](const sim::World&, bool) { return sim::CameraReport{}; };
  EXPECT_TRUE(world.outlook().something_to_collect());
}

// The dead end is asked for only in the patrol, which reads no flag: at its
// start, or when an obstacle that stays comes during it.
TEST_F(Outlook, APatrolWithNothingLeftAsksForTheEnd) {
  sim::World& world = build(cases()[1]);
  EXPECT_EQ(world.end_asked(), nullptr) << "no patrol yet";
  world.observers().routine_entered(world, sim::Routine::kSearch, 0);
  EXPECT_STREQ(world.end_asked(), "room with nothing left to collect");
  EXPECT_EQ(world.end_outcome(), sim::Outcome::kNothingLeft);
  EXPECT_EQ(world.end_activity(), sim::Activity::kPatrol);

  sim::World& later = build(cases()[0]);
  later.observers().routine_entered(later, sim::Routine::kSearch, 0);
  EXPECT_EQ(later.end_asked(), nullptr);
  place(later, {450, 300, 80, 30, -1});
  later.wait(29 * kS);
  EXPECT_EQ(later.end_asked(), nullptr);
  later.wait(1 * kS);
  EXPECT_STREQ(later.end_asked(), "room with nothing left to collect");
}

// The rubbish goes into the bin while a person stands over the room: the
// next item waits, and comes the moment the person goes, where the person's
// rule puts it.
TEST_F(Outlook, ANewItemWaitsForAPlaceAndComesWhenThereIsOne) {
  sim::Config c;
  c.start = sim::Pose{60, 60, 0};
  c.targets = {{105, 60, 10}};  // right in front, as at an arrival
  c.visit.visitors = {sim::Visitor::kDrop};
  sim::World& world = rebuild(c);
  struct Ear final : sim::Observer {
    std::vector<std::string> lines;
    std::int64_t added_us = -1;
    unsigned hears() const override { return sim::kHearsStory; }
    void told(const sim::World&, std::string_view line) override { lines.emplace_back(line); }
    void item_added(const sim::World& w, std::size_t) override { added_us = w.now_us(); }
  } ear;
  world.observers().add(&ear);
  // Over every place off the walls, clear of the robot's rim.
  place(world, {300, 200, 200, 0, 60});
  set_stay(1);
  world.wait(30 * kS);
  EXPECT_FALSE(world.targets()[0].present) << "the rubbish was taken";
  ASSERT_EQ(world.targets().size(), 1u) << "no place for the next item yet";
  EXPECT_EQ(world.outlook().waiting(), 1);
  EXPECT_EQ(std::count(ear.lines.begin(), ear.lines.end(),
                       "room: no place for a new red item now: it comes as soon as there is one"),
            1);
  world.wait(30 * kS);
  ASSERT_EQ(world.targets().size(), 2u);
  EXPECT_EQ(ear.added_us, 60 * kS);
  EXPECT_EQ(world.outlook().waiting(), 0);
  const sim::Target& t = world.targets()[1];
  EXPECT_GE(t.x, sim::kItemMarginCm);
  EXPECT_LE(t.x, c.width - sim::kItemMarginCm);
  EXPECT_GE(t.y, sim::kItemMarginCm);
  EXPECT_LE(t.y, c.height - sim::kItemMarginCm);
  EXPECT_GE(std::hypot(t.x - 60, t.y - 60), 150);
  world.observers().remove(&ear);
}

}  // namespace
