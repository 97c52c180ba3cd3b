/* The simulated controller's visit services keep the promises the collection
 * relies on: the waiting timer, the loudspeaker, the infrared sensor, and the
 * person at the target. */
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/robot.h"
#include "tests/testkit/testkit.h"

namespace {

constexpr std::int64_t kS = 1'000'000;

class VisitServices : public testkit::SimTest {
 protected:
  sim::Config config() const override {
    sim::Config c;
    c.start = sim::Pose{300, 200, 0};
    c.targets = {{345, 200, 10}};  // right in front, as at an arrival
    c.visit.wait_time_s = 20;
    return c;
  }
};

TEST_F(VisitServices, TimerRunsOutAfterTheWaitingTimeAndEachStartReplacesTheLast) {
  trash_timer = 1;  // left over from an earlier visit
  timer2_srd_create();
  EXPECT_EQ(trash_timer, 0) << "must read 0 right after the start";
  w().wait(10 * kS);
  timer2_srd_create();  // a new wait: the first timer must not end it
  w().wait(20 * kS - 1);
  EXPECT_EQ(trash_timer, 0);
  w().wait(1);
  EXPECT_EQ(trash_timer, 1);
  clear_trash_timer();
  EXPECT_EQ(trash_timer, 0);
  w().wait(60 * kS);
  EXPECT_EQ(trash_timer, 0) << "a timer that has run out does not fire again";
}

TEST_F(VisitServices, CancelledTimerNeverFires) {
  timer2_srd_create();
  w().wait(19 * kS);
  timer2_cancel();
  w().wait(60 * kS);
  EXPECT_EQ(trash_timer, 0);
  EXPECT_TRUE(w().visit().record.timer_cancelled);
  EXPECT_FALSE(w().visit().record.timer_expired);
  EXPECT_EQ(trace().count("timer2_cancel"), 1u);
}

// What the loudspeaker begins, and when.
struct Said {
  int code;
  std::int64_t t_us, duration_us;
  bool operator==(const Said&) const = default;
};

class Ears final : public sim::Observer {
 public:
  void spoken(const sim::World& w, int code, std::int64_t duration_us) override {
    said.push_back({code, w.now_us(), duration_us});
  }
  std::vector<Said> said;
};

TEST_F(VisitServices, ABurstOfOneCodeIsSpokenOncePerSpeakingTime) {
  Ears ears;
  w().observers().add(&ears);
  // The waiting loop's pace: 10,000 calls in one virtual second.
  for (int i = 0; i < 10'000; ++i) {
    speak(2);
    w().wait(100);
  }
  const std::int64_t two = sim::speech_duration_us(2);
  ASSERT_GT(two, kS) << "the phrase takes longer than the burst";
  EXPECT_EQ(ears.said, (std::vector<Said>{{2, 0, two}}));
  EXPECT_EQ(trace().count("speak"), 10'000u) << "every call is traced, spoken or not";
  w().wait(two - w().now_us());
  EXPECT_FALSE(w().visit().speech.queue.speaking()) << "silent once its time is up";
  speak(2);
  EXPECT_EQ(ears.said.size(), 2u) << "asked again in silence, it begins at once";
  w().observers().remove(&ears);
}

TEST_F(VisitServices, OneWaitsAtMostAndTheNewestCodeTakesItsPlace) {
  Ears ears;
  w().observers().add(&ears);
  const std::int64_t five = sim::speech_duration_us(5), four = sim::speech_duration_us(4);
  speak(5);
  speak(3);
  speak(3);
  speak(5);  // being said: dropped
  speak(4);  // newer than 3, which no longer waits
  const sim::Speech& s = w().visit().speech;
  EXPECT_EQ(s.queue.speaking(), 5);
  EXPECT_EQ(s.queue.waiting(), 4);
  w().wait(five + four + kS);
  EXPECT_EQ(ears.said, (std::vector<Said>{{5, 0, five}, {4, five, four}}))
      << "4 follows right at the end of 5, and 3 is never said";
  EXPECT_FALSE(s.queue.speaking());
  w().observers().remove(&ears);
}

TEST_F(VisitServices, EveryCodeHasAPhraseAndASpeakingTimeACodeWithoutOneIsNotSpoken) {
  for (int code = 1; code <= 5; ++code) {
    ASSERT_NE(sim::speech_phrase(code), nullptr) << code;
    // Between a short thank-you and the longest announcement.
    EXPECT_GE(sim::speech_duration_us(code), kS) << code;
    EXPECT_LE(sim::speech_duration_us(code), 5 * kS) << code;
  }
  Ears ears;
  w().observers().add(&ears);
  speak(9);
  EXPECT_TRUE(ears.said.empty());
  EXPECT_FALSE(w().visit().speech.queue.speaking());
  w().observers().remove(&ears);
}

TEST_F(VisitServices, InfraredReadsFullOnlyOnceTheBinIsFull) {
  int full = -1;
  w().bin().fill = 0.99;
  get_infrared(&full);
  EXPECT_EQ(full, 0);
  // Three items that add up to a full bin, rounding of the sum included.
  w().bin().fill = 0.3 + 0.35 + 0.35;
  get_infrared(&full);
  EXPECT_EQ(full, 1);
  w().bin().fill = 0;
  get_infrared(&full);
  EXPECT_EQ(full, 0);
}

// What the world looks like, sampled every 100 ms after the robot stays.
struct Moment {
  std::int64_t t_us;
  bool item_present, lid_open;
  double fill;
  std::size_t items;
};

std::vector<Moment> watch(sim::World& w, double seconds) {
  std::vector<Moment> out;
  for (int i = 0; i < seconds * 10; ++i) {
    w.wait(100'000);
    out.push_back(
        {w.now_us(), w.targets()[0].present, w.bin().lid_open, w.bin().fill, w.targets().size()});
  }
  return out;
}

std::int64_t first_time(const std::vector<Moment>& m, bool (*pred)(const Moment&)) {
  for (const Moment& x : m)
    if (pred(x)) return x.t_us;
  return -1;
}

class PersonTest : public VisitServices {
 protected:
  sim::World& with(std::vector<sim::Visitor> who, double fill = 0.3, std::uint64_t seed = 1) {
    sim::Config c = config();
    c.seed = seed;
    c.visit.visitors = std::move(who);
    c.visit.bin_fill = fill;
    return rebuild(c);
  }
};

TEST_F(PersonTest, TakesTheRubbishOpensDropsItInAndCloses) {
  sim::World& world = with({sim::Visitor::kDrop});
  set_stay(1);
  const auto m = watch(world, 20);
  const auto taken = first_time(m, [](const Moment& x) { return !x.item_present; });
  const auto opened = first_time(m, [](const Moment& x) { return x.lid_open; });
  const auto dropped = first_time(m, [](const Moment& x) { return x.fill > 0.3; });
  ASSERT_GT(taken, 0);
  EXPECT_GE(taken, 2 * kS);
  EXPECT_LE(taken, 5 * kS);
  EXPECT_GT(opened, taken) << "the rubbish leaves the view before the lid opens";
  EXPECT_GT(dropped, opened);
  EXPECT_NEAR(m.back().fill, 0.65, 1e-9);
  EXPECT_FALSE(m.back().lid_open);
  EXPECT_EQ(m.back().items, 2u) << "a new red item for the next patrol";
  const sim::Target& next = world.targets()[1];
  EXPECT_GE(std::hypot(next.x - 300, next.y - 200), 150);
}

// A long approach, 300 cm from x 500 to 200 along y 130, in a room whose
// free floor lies mostly beside the way back. The new item keeps clear of
// all of that way (60 cm), not only of where the robot stands (150 cm),
// whatever the person's draws; in a room too narrow for that it still comes,
// clear of where the robot parks.
TEST_F(PersonTest, NewItemLiesClearOfTheWholeWayBack) {
  const struct {
    double height;
    bool whole_way;  // room beside the way for an item
  } rooms[] = {{330, true}, {300, false}};
  for (const auto& room : rooms) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
      SCOPED_TRACE(testing::Message() << "height " << room.height << ", seed " << seed);
      sim::Config c = config();
      c.seed = seed;
      c.width = 600;
      c.height = room.height;
      c.start = sim::Pose{500, 130, 180};
      c.targets = {{155, 130, 10}};
      c.visit.visitors = {sim::Visitor::kDrop};
      sim::World& world = rebuild(c);
      world.request(1, 20, 300);
      world.wait(16 * kS);
      ASSERT_NEAR(world.pose().x, 200, 1e-6);
      set_stay(1);
      watch(world, 15);
      ASSERT_EQ(world.targets().size(), 2u) << "no new item for the next patrol";
      const sim::Target& next = world.targets()[1];
      EXPECT_GE(std::hypot(next.x - 200, next.y - 130), 150) << next.x << "," << next.y;
      EXPECT_GE(std::hypot(next.x - 500, next.y - 130), 60) << next.x << "," << next.y;
      if (room.whole_way) {
        // Distance to the segment x 200..500 on y 130.
        const double along = std::clamp(next.x, 200.0, 500.0);
        EXPECT_GE(std::hypot(next.x - along, next.y - 130), 60) << next.x << "," << next.y;
      }
    }
  }
}

TEST_F(PersonTest, SameSeedSameVisitOtherSeedOtherMoments) {
  auto opened_at = [this](std::uint64_t seed) {
    sim::World& world = with({sim::Visitor::kDrop}, 0.3, seed);
    set_stay(1);
    return first_time(watch(world, 12), [](const Moment& x) { return x.lid_open; });
  };
  const auto a = opened_at(3);
  EXPECT_EQ(opened_at(3), a);
  bool differs = false;
  for (std::uint64_t seed = 4; seed < 10 && !differs; ++seed) differs = opened_at(seed) != a;
  EXPECT_TRUE(differs);
}

TEST_F(PersonTest, FullBinBringsThePersonBackToEmptyIt) {
  sim::World& world = with({sim::Visitor::kDrop}, 0.65);
  set_stay(1);
  const auto m = watch(world, 45);
  int openings = 0;
  for (std::size_t i = 1; i < m.size(); ++i) openings += m[i].lid_open && !m[i - 1].lid_open;
  EXPECT_EQ(openings, 2);
  // Full from the drop until the emptying, which comes with the lid open and
  // long after the lid first closed (the robot has tested fullness by then).
  std::int64_t closed = -1, emptied = -1;
  for (std::size_t i = 1; i < m.size(); ++i) {
    if (closed < 0 && !m[i].lid_open && m[i - 1].lid_open) closed = m[i].t_us;
    if (emptied < 0 && m[i].fill == 0) {
      emptied = m[i].t_us;
      EXPECT_TRUE(m[i].lid_open);
    }
  }
  ASSERT_GT(closed, 0);
  EXPECT_GE(emptied - closed, 8 * kS);
  EXPECT_FALSE(m.back().lid_open);
  EXPECT_EQ(m.back().fill, 0);
}

TEST_F(PersonTest, FootStandsWithinFortyOfTheFrontForSeveralSeconds) {
  sim::World& world = with({sim::Visitor::kFoot});
  EXPECT_GT(uss_get_f(), 40);
  set_stay(1);
  int near = 0, longest = 0;
  for (int i = 0; i < 150; ++i) {
    world.wait(100'000);
    near = uss_get_f() <= 40 ? near + 1 : 0;
    longest = std::max(longest, near);
  }
  EXPECT_GE(longest, 30) << "a foot stays beyond the 2 s of the second look";
  EXPECT_GT(uss_get_f(), 40) << "and goes again";
  EXPECT_TRUE(world.targets()[0].present);
  EXPECT_FALSE(world.bin().lid_open);
}

TEST_F(PersonTest, NobodyComesAndBreakOffClearsState) {
  sim::World& world = with({sim::Visitor::kNobody, sim::Visitor::kBreakOff});
  set_stay(1);
  const auto m = watch(world, 30);
  EXPECT_TRUE(m.back().item_present);
  EXPECT_EQ(first_time(m, [](const Moment& x) { return x.lid_open; }), -1);
  EXPECT_EQ(state, 1);
  set_stay(1);
  world.wait(5 * kS);
  EXPECT_EQ(state, 0);
  set_stay(1);  // past the end of the list: nobody
  state = 1;
  watch(world, 30);
  EXPECT_EQ(state, 1);
  EXPECT_FALSE(world.bin().lid_open);
}

}  // namespace
