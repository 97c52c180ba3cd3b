/* What the replay page's state panel and plots are made of: each reading's
 * changes (Signal), kept from the millisecond after the routine took them
 * and carried in a compact string, and the recording's readings held
 * against the calls the routines made. */
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/controller/controller.h"
#include "sim/controller/run_defaults.h"
#include "sim/pictures/recording.h"
#include "sim/pictures/signal.h"
#include "tests/testkit/testkit.h"

namespace {

using Rows = std::vector<std::vector<std::int64_t>>;

Rows changes(const sim::Signal& s) {
  Rows out;
  for (std::size_t i = 0; i < s.changes(); ++i) {
    std::vector<std::int64_t> row{s.t_ms(i)};
    for (std::size_t k = 0; k < s.width(); ++k) row.push_back(s.value(i, k));
    out.push_back(row);
  }
  return out;
}

// The page's reading of encode()'s string, written from its description
// (signal.h), not from the encoder.
Rows decode(const std::string& text, std::size_t width) {
  const std::string letters = sim::Signal::kLetters;
  std::size_t at = 0;
  const auto get = [&] {
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 5) {
      const std::size_t v = letters.find(text.at(at++));
      EXPECT_NE(v, std::string::npos);
      n |= static_cast<std::uint64_t>(v & 31) << shift;
      if (!(v & 32)) return n;
    }
  };
  const auto signed_of = [](std::uint64_t z) {
    return static_cast<std::int64_t>(z >> 1) * ((z & 1) ? -1 : 1) - ((z & 1) ? 1 : 0);
  };
  Rows rows;
  std::vector<std::int64_t> row(width + 1, 0), step(width + 1, 0);
  while (at < text.size()) {
    const std::uint64_t dt = get();
    std::uint64_t times = 1;
    if (dt == 0) {
      times = get();
    } else {
      step[0] = static_cast<std::int64_t>(dt);
      for (std::size_t k = 1; k <= width; ++k) step[k] = signed_of(get());
    }
    for (std::uint64_t r = 0; r < times; ++r) {
      for (std::size_t k = 0; k <= width; ++k) row[k] += step[k];
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(Signal, KeepsEachChangeFromTheMillisecondAfterItTheLastOfOneMillisecond) {
  struct Set {
    std::int64_t t_us, v;
  };
  struct Case {
    const char* what;
    std::vector<Set> sets;
    Rows want;  // t_ms, value
  };
  const Case cases[] = {
      {"a reading at 0 shows from 1 ms", {{0, 5}}, {{1, 5}}},
      {"within a millisecond: the next one", {{1999, 5}, {2000, 6}}, {{2, 5}, {3, 6}}},
      {"the same value is no change", {{10, 5}, {5000, 5}, {9000, 7}}, {{1, 5}, {10, 7}}},
      {"the last of one millisecond counts", {{1000, 5}, {1100, 6}, {1900, 7}}, {{2, 7}}},
      {"a change undone within its millisecond is none",
       {{0, 5}, {4000, 6}, {4500, 5}, {6000, 8}},
       {{1, 5}, {7, 8}}},
      {"negatives and large values",
       {{0, -1}, {3000, 131070}, {5000, -1}},
       {{1, -1}, {4, 131070}, {6, -1}}},
  };
  for (const Case& c : cases) {
    sim::Signal s(1);
    for (const Set& x : c.sets) s.set(x.t_us, {x.v});
    EXPECT_EQ(changes(s), c.want) << c.what;
  }
}

TEST(Signal, ItsStringGivesBackEveryChange) {
  // Polls' kinds of change: a steady creep (repeats), noise, jumps, long
  // gaps, values far from the last.
  std::mt19937_64 rng(7);
  for (const std::size_t width : {1u, 3u, 4u}) {
    sim::Signal s(width);
    std::int64_t t = 0;
    std::vector<std::int64_t> v(width, 0);
    for (int i = 0; i < 5000; ++i) {
      const int kind = static_cast<int>(rng() % 4);
      t += kind == 0   ? 21'000
           : kind == 1 ? static_cast<std::int64_t>(rng() % 5000)
                       : static_cast<std::int64_t>(rng() % 100'000'000);
      for (std::size_t k = 0; k < width; ++k) {
        if (kind == 0)
          v[k] += 1;
        else if (kind == 1)
          v[k] += static_cast<std::int64_t>(rng() % 7) - 3;
        else if (kind == 2)
          v[k] = static_cast<std::int64_t>(rng() % 400'000) - 200'000;
      }
      switch (width) {
        case 1:
          s.set(t, {v[0]});
          break;
        case 3:
          s.set(t, {v[0], v[1], v[2]});
          break;
        default:
          s.set(t, {v[0], v[1], v[2], v[3]});
      }
    }
    const std::string text = s.encode();
    EXPECT_EQ(decode(text, width), changes(s)) << width;
    EXPECT_EQ(text.find_first_not_of(sim::Signal::kLetters), std::string::npos)
        << "only letters JSON and HTML leave alone";
  }
  // A steady creep costs a few letters for the whole stretch.
  sim::Signal creep(1);
  for (int i = 0; i < 1000; ++i) creep.set(21'000 * i, {i});
  EXPECT_LT(creep.encode().size(), 12u);
}

// ---- the recording's readings against the routines' calls ----

class Readings : public testkit::SimTest {
 protected:
  void TearDown() override {
    if (rec_) sim::world().observers().remove(rec_.get());
    testkit::SimTest::TearDown();
  }
  std::unique_ptr<sim::Recording> rec_;
};

// The values of s in force at t_us (the last change at a millisecond at or
// before it); empty before the first.
std::vector<std::int64_t> at(const sim::Signal& s, std::int64_t t_us) {
  std::vector<std::int64_t> v;
  for (std::size_t i = 0; i < s.changes() && s.t_ms(i) * 1000 <= t_us; ++i) {
    v.clear();
    for (std::size_t k = 0; k < s.width(); ++k) v.push_back(s.value(i, k));
  }
  return v;
}

TEST_F(Readings, AreWhatTheRoutinesLastGotBeforeEachMomentAndTheStopsReferences) {
  sim::Config c;
  c.seed = 3;
  sim::date_by_seed(c);
  c.visit.visitors = {sim::Visitor::kDrop, sim::Visitor::kDrop};
  sim::World& w = rebuild(c);
  rec_ = std::make_unique<sim::Recording>(w);
  w.observers().add(rec_.get());
  sim::run_visits(w, 2);
  const std::vector<sim::Call>& calls = trace().calls();
  const sim::Readings& r = rec_->readings();

  // Every whole 100 ms of the run: each signal against the last call
  // before it that reads it.
  std::map<std::string, std::vector<std::int64_t>> last;
  std::size_t next = 0;
  int compared = 0;
  const auto lround = [](double v) { return static_cast<std::int64_t>(std::llround(v)); };
  for (std::int64_t t = 100'000; t < w.now_us(); t += 100'000) {
    for (; next < calls.size() && calls[next].t_us < t; ++next) {
      const sim::Call& k = calls[next];
      const std::string n(k.name);
      if (n == "request_get_batt") last["battery"] = {lround(k[0] * 100)};
      if (n == "request_get_runmode") last["run"] = {k.i(0), k.i(1), k.i(2)};
      if (n == "circle_get_cg") last["front"] = {k.i(0), k.i(1), k.i(2)};
      if (n == "circle_get_cg2") last["rear"] = {k.i(0), k.i(1), k.i(2)};
      if (n == "uss_detection") last["ultrasonic"] = {k.i(0), k.i(1), k.i(2), k.i(3)};
      if (n == "uss_get_f") {
        std::vector<std::int64_t>& u = last["ultrasonic"];
        u.resize(4);
        u[0] = lround(k.ret);
      }
      if (n == "get_infrared") last["infrared"] = {k.i(0)};
      if (n == "wiringPiI2CReadReg16") {
        const std::int64_t word = lround(k.ret);
        last["light"] = {word < 0 ? -1 : (word & 0xffff) * 2};
      }
    }
    const std::pair<const char*, const sim::Signal*> signals[] = {
        {"battery", &r.battery},       {"run", &r.run},
        {"front", &r.front},           {"rear", &r.rear},
        {"ultrasonic", &r.ultrasonic}, {"infrared", &r.infrared},
        {"light", &r.light},
    };
    for (const auto& [name, s] : signals) {
      const auto it = last.find(name);
      const std::vector<std::int64_t> want =
          it == last.end() ? std::vector<std::int64_t>{} : it->second;
      ASSERT_EQ(at(*s, t), want) << name << " at " << t << " us";
      ++compared;
    }
  }
  EXPECT_GT(compared, 1000);

  // At each stop: the size measure of the approach's last look, and the
  // first light level read after it, both until the visit ends.
  int stops = 0;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].name != "set_stay" || calls[i].i(0) != 1) continue;
    ++stops;
    std::int64_t ratio = -1;
    for (std::size_t k = i; k-- > 0;)
      if (calls[k].name == "circle_get_cg") {
        ratio = calls[k].i(2);
        break;
      }
    std::size_t k = testkit::index_of(trace(), "wiringPiI2CReadReg16", i);
    ASSERT_LT(k, calls.size());
    const std::int64_t t_ref = calls[k].t_us;
    const std::int64_t level = (static_cast<std::int64_t>(calls[k].ret) & 0xffff) * 2;
    const std::int64_t t_after = (t_ref / 1000 + 2) * 1000;
    EXPECT_EQ(at(r.ratio_ref, t_after), std::vector<std::int64_t>{ratio});
    EXPECT_EQ(at(r.light_ref, t_after), std::vector<std::int64_t>{level});
    // Up to the stop none: the visit before has ended.
    const std::vector<std::int64_t> before = at(r.light_ref, calls[i].t_us);
    EXPECT_TRUE(before.empty() || before == std::vector<std::int64_t>{-1});
  }
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(at(r.light_ref, w.now_us() + 1000), std::vector<std::int64_t>{-1})
      << "none once the visit has ended";
  EXPECT_EQ(at(r.lid, w.now_us() + 1000), std::vector<std::int64_t>{0});
}

}  // namespace
