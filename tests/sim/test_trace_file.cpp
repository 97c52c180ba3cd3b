/* The trace file: a loop's repeats fold into one line, and expanding the
 * file gives back every call's line, byte for byte, whatever the calls. */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/robot.h"
#include "sim/controller/controller.h"
#include "sim/trace/trace_file.h"
#include "tests/testkit/testkit.h"

namespace {

using sim::Call;

Call call(std::int64_t t_us, std::string_view name, std::initializer_list<double> v,
          double ret = 0) {
  Call c;
  c.t_us = t_us;
  c.name = name;
  for (double x : v) c.v[c.n++] = x;
  c.ret = ret;
  return c;
}

// What TraceFileWriter makes of the calls, and whether every write went.
std::string folded(const std::vector<Call>& calls, bool* ok = nullptr) {
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&buf, &size);
  bool all = true;
  {
    sim::TraceFileWriter writer(f);
    for (const Call& c : calls) all = writer.add(c) && all;
    all = writer.finish() && all;
  }
  std::fclose(f);
  std::string out(buf, size);
  std::free(buf);
  if (ok) *ok = all;
  return out;
}

// Thrown by expanded()'s line handler past kMostLines lines: an expansion
// that runs on is a failure, not a test that never ends.
struct RanOn {};
constexpr std::size_t kMostLines = std::size_t{1} << 22;

// The file's lines, expanded; an error fails the test.
std::vector<std::string> expanded(const std::string& file, std::string* error = nullptr) {
  std::vector<std::string> out;
  // fmemopen takes no empty buffer.
  std::FILE* f = file.empty() ? std::fopen("/dev/null", "r")
                              : fmemopen(const_cast<char*>(file.data()), file.size(), "r");
  std::string why;
  bool ok = false;
  try {
    ok = sim::expand_trace(
        f,
        [&out](std::string_view l) {
          if (out.size() == kMostLines) throw RanOn{};
          out.emplace_back(l);
        },
        &why);
  } catch (const RanOn&) {
    why = "ran on past " + std::to_string(kMostLines) + " lines";
  }
  std::fclose(f);
  if (error)
    *error = ok ? "" : why;
  else
    EXPECT_TRUE(ok) << why;
  return out;
}

std::vector<std::string> plain(const std::vector<Call>& calls) {
  std::vector<std::string> out;
  for (const Call& c : calls) out.push_back(sim::trace_line(c));
  return out;
}

std::vector<std::string> file_lines(const std::string& file) { return testkit::lines(file); }

TEST(TraceFile, ACallRepeatedIsItsLineAndOneFoldLine) {
  std::vector<Call> calls;
  for (int k = 0; k < 1000; ++k) calls.push_back(call(k * 100, "usleep", {100}));
  const std::string file = folded(calls);
  EXPECT_EQ(file,
            "0.000000 usleep(100) -> 0\n"
            "... the call above again 999 times, every 0.000100 s, until 0.099900\n");
  EXPECT_EQ(expanded(file), plain(calls));
}

// Lines of every length fold alike: a line's text is held and compared
// in pieces, and the longest have more of them. Each loop here comes after
// one of longer lines, whose pieces are still in the room it takes over.
TEST(TraceFile, LongLinesFoldAsShortOnesDo) {
  const std::string name(96, 'n');
  for (std::size_t values = 0; values <= 8; ++values) {
    SCOPED_TRACE(values);
    std::vector<Call> calls;
    for (int k = 0; k < 20; ++k) {
      Call c = call(k * 100, name, {}, 1e14);
      for (std::size_t i = 0; i < 8; ++i) c.v[c.n++] = 1e14 + 1;
      calls.push_back(c);
    }
    for (int k = 20; k < 70; ++k) {
      Call c = call(k * 100, name, {}, -1234567.3);
      for (std::size_t i = 0; i < values; ++i) c.v[c.n++] = i % 2 ? -7.39764 - k * 1e-9 : 1e14 + i;
      calls.push_back(c);
    }
    const std::string file = folded(calls);
    EXPECT_EQ(expanded(file), plain(calls));
    EXPECT_EQ(file_lines(file).size(), 4u) << file;
  }
}

// The collection's waiting loop: nine calls every 200 us, four of them
// twice over (the announcement comes every other pass), the voltage moving
// in digits the line does not show.
TEST(TraceFile, TheWaitingLoopFoldsWholeAndNotByItsHalves) {
  std::vector<Call> calls;
  double volts = 7.39764;
  for (int k = 0; k < 500; ++k) {
    const std::int64_t t = 28'000'000 + k * 200;
    calls.push_back(call(t, "speak", {2}));
    for (std::int64_t half : {0, 100}) {
      calls.push_back(call(t + half, "request_get_batt", {volts}));
      calls.push_back(call(t + half, "circle_get_cg", {190, 152, 136}));
      calls.push_back(call(t + half, "uss_get_f", {}, 199));
      calls.push_back(call(t + half, "usleep", {100}));
      volts -= 1e-9;
    }
  }
  const std::string file = folded(calls);
  EXPECT_EQ(expanded(file), plain(calls));
  const std::vector<std::string> lines = file_lines(file);
  ASSERT_LT(lines.size(), 40u) << file;
  EXPECT_EQ(lines.back().rfind("... the 9 calls above again ", 0), 0u) << lines.back();
}

// A repeat is what the lines read, whatever the values' bits: a value
// with a fraction that reads as an integer is that integer, and two that
// read alike are alike.
TEST(TraceFile, LinesThatReadAlikeFold) {
  const std::vector<std::pair<double, double>> cases = {
      {10, 10.0000001}, {10.0000001, 10}, {7.3797801, 7.3797799}, {-3, -3.0000002}};
  for (const auto& [even, odd] : cases) {
    std::vector<Call> calls;
    for (int k = 0; k < 10; ++k) calls.push_back(call(k * 100, "f", {k % 2 ? odd : even}));
    const std::string file = folded(calls);
    EXPECT_EQ(expanded(file), plain(calls));
    EXPECT_EQ(file_lines(file).size(), 2u) << file;
  }
}

// And a value that reads differently ends the fold, however near it lies:
// at the halfway points between six digits and the next, and an integer
// among values that read in %g's exponent form.
TEST(TraceFile, AValueThatReadsDifferentlyEndsTheFold) {
  const std::pair<double, double> cases[] = {{1234567.3, 1234570},  {-1234567.3, -1234570},
                                             {7.39764, 7.397645},   {7.39764, 7.397635},
                                             {9.999996, 9.999995},  {9.99999, 9.999995},
                                             {1.5e-7, 1.500005e-7}, {0.000123456, 0.0001234565}};
  for (const auto& [loop, other] : cases) {
    SCOPED_TRACE(testing::Message() << loop << " then " << other);
    std::vector<Call> calls;
    for (int k = 0; k < 4; ++k) calls.push_back(call(k * 100, "f", {loop}, loop));
    calls.push_back(call(400, "f", {loop}, other));
    calls.push_back(call(500, "f", {other}, loop));
    for (int k = 6; k < 9; ++k) calls.push_back(call(k * 100, "f", {loop}, loop));
    EXPECT_EQ(expanded(folded(calls)), plain(calls));
  }
}

// A pair of calls whose step alternates, 0.6 ms and 0.5 ms, is a loop of
// four that repeats once and breaks off; then the pair repeats at one
// step. The loop broken off must not be begun again a call further on,
// each time writing out calls that the pair's fold needs.
TEST(TraceFile, ALoopBrokenOffLeavesTheNextFoldItsCalls) {
  std::vector<Call> calls;
  for (std::int64_t t : {0, 600, 1100, 1700, 2200, 2700}) {
    calls.push_back(call(t, "io_get_sw", {}));
    calls.push_back(call(t + 100, "usleep", {1}));
  }
  const std::string file = folded(calls);
  EXPECT_EQ(expanded(file), plain(calls));
  const std::vector<std::string> lines = file_lines(file);
  ASSERT_EQ(lines.size(), 9u) << file;
  EXPECT_EQ(lines.back(), "... the 2 calls above again 2 times, every 0.000500 s, until 0.002800");
}

TEST(TraceFile, WhatDoesNotRepeatTwiceStaysAsItsLines) {
  const std::vector<std::vector<Call>> cases = {
      // One repeat of a pair, then something else.
      {call(0, "a", {1}), call(0, "b", {2}), call(10, "a", {1}), call(10, "b", {2}),
       call(20, "c", {})},
      // The same calls, but not the same step between them.
      {call(0, "a", {}), call(10, "a", {}), call(30, "a", {}), call(60, "a", {})},
      // Values that read differently.
      {call(0, "batt", {7.39764}), call(1, "batt", {7.39763}), call(2, "batt", {7.39762})},
      // Results that differ.
      {call(0, "f", {}, 1), call(1, "f", {}, 2), call(2, "f", {}, 3)},
  };
  for (const std::vector<Call>& calls : cases) {
    const std::string file = folded(calls);
    EXPECT_EQ(file_lines(file), plain(calls)) << file;
  }
}

// Random streams of loops of every length (longer ones than fold too),
// repeated any number of times, broken off mid-repeat, with steps that
// change, values that drift across the digits shown (past powers of ten
// too) and results that change. Whatever the writer folds, the expansion
// is the calls' lines, and the file is never longer.
TEST(TraceFile, AnyCallsComeBackLineForLine) {
  static constexpr std::string_view kNames[] = {"usleep",        "speak",     "request_get_batt",
                                                "circle_get_cg", "uss_get_f", "io_get_sw"};
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](int lo, int hi) {
      return std::uniform_int_distribution<int>(lo, hi)(rng);
    };
    std::vector<Call> calls;
    std::int64_t t = 0;
    // Across a power of ten, one way or the other: the digits shown are ten
    // times finer just below it.
    static constexpr struct {
      double from, way;
    } kDrifts[] = {{9.99999, 1},   {10.00001, -1}, {0.999995, 1},
                   {1.000005, -1}, {-9.99999, -1}, {-10.00001, 1}};
    const auto [from, way] = kDrifts[pick(0, 5)];
    double drift = from;
    while (calls.size() < 2000) {
      std::vector<Call> body(static_cast<std::size_t>(pick(1, 20)));
      std::int64_t offset = 0;
      for (Call& c : body) {
        c.name = kNames[pick(0, 5)];
        c.n = static_cast<std::uint8_t>(pick(0, 3));
        for (std::uint8_t i = 0; i < c.n; ++i) c.v[i] = pick(0, 2);
        c.ret = pick(0, 5) == 0 ? -1 : 0;
        c.t_us = offset;
        offset += pick(0, 2) * 100;
      }
      const std::int64_t step = offset + pick(0, 3) * 100;
      const int repeats = pick(1, 40);
      for (int r = 0; r < repeats; ++r) {
        const int broken = pick(0, 15) == 0 ? pick(0, static_cast<int>(body.size()) - 1) : -1;
        for (std::size_t k = 0; k < body.size(); ++k) {
          Call c = body[k];
          c.t_us += t;
          if (static_cast<int>(k) == broken) c.v[0] += 1, c.n = std::max<std::uint8_t>(c.n, 1);
          if (c.name == "request_get_batt") {
            c.v[0] = drift;
            c.n = 1;
            drift += way * (pick(0, 1) ? 1e-7 : 3e-9);
          }
          calls.push_back(c);
        }
        t += pick(0, 10) == 0 ? step + 100 : step;
      }
    }
    const std::string file = folded(calls);
    const std::vector<std::string> lines = plain(calls);
    const std::vector<std::string> back = expanded(file);
    std::size_t first = 0;
    while (first < lines.size() && first < back.size() && back[first] == lines[first]) ++first;
    if (back != lines) {
      std::string around;
      for (std::size_t k = first > 20 ? first - 20 : 0; k < first + 3 && k < lines.size(); ++k)
        around +=
            lines[k] + (k < back.size() && back[k] != lines[k] ? "   <- " + back[k] : "") + "\n";
      FAIL() << "the expansion differs from call " << first << " on:\n" << around;
    }
    EXPECT_LE(file_lines(file).size(), lines.size());
  }
}

TEST(TraceFile, AFileThatCannotBeWrittenIsToldByTheWriter) {
  std::FILE* f = std::fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  bool all = true;
  {
    sim::TraceFileWriter writer(f);
    for (int k = 0; k < 5000; ++k)
      all = writer.add(call(k, "io_get_sw", {static_cast<double>(k)})) && all;
    all = writer.finish() && all;
  }
  std::fclose(f);
  EXPECT_FALSE(all);
}

// A damaged file (cut short, a NUL in it, numbers past what an int64
// holds, a fold that does not add up) is refused at its first line that
// does not read as a call or a fold line: the lines before it come out,
// nothing after, and nothing it asks for is written out first.
TEST(TraceFile, ExpandingRefusesTheFirstLineThatDoesNotRead) {
  using namespace std::string_literals;
  const std::string a = "0.000000 usleep(100) -> 0\n";
  const std::string b = "0.000100 uss_get_f() -> 199\n";
  // 2^64 - 1, 2^63 and 2^62 (times 4 calls: 2^64 lines).
  const std::string all_bits = "18446744073709551615", sign_bit = "9223372036854775808",
                    quarter = "4611686018427387904";
  const struct {
    std::string file;
    std::string error;
    std::size_t lines_before;
  } cases[] = {
      {"... the 2 calls above again 3 times, every 0.000100 s, until 0.000300\n",
       "line 1: a fold of more calls than come before it", 0},
      {a + "... the call above again 3 times, every 0.000100 s, until 0.000400\n",
       "line 2: a fold whose end is not its last call's time", 1},
      {a + "... the call above again many times\n", "line 2: a fold line without its count", 1},
      {a + "... the call above again 3 times, every 0.000100 s\n",
       "line 2: a fold line without its end", 1},
      {a + "... the call above again 0 times, every 0.000100 s, until 0.000000\n",
       "line 2: a fold of no repeats", 1},
      {a + "... the 0 calls above again 2 times, every 0.000100 s, until 0.000200\n",
       "line 2: a fold line without its calls", 1},
      // Not a call's line.
      {a + "usleep(100) -> 0\n", "line 2: not a call's line", 1},
      {"12.5 usleep(100) -> 0\n", "line 1: not a call's line", 0},
      {"-1.000000 usleep(100) -> 0\n", "line 1: not a call's line", 0},
      {a + "\n" + b, "line 2: not a call's line", 1},
      {a + "0.000100 usleep(100\n", "line 2: not a call's line", 1},
      {a + "0.000100 usleep(1x) -> 0\n", "line 2: not a call's line", 1},
      {a + "0.000100 usleep(1,2) -> 0\n", "line 2: not a call's line", 1},
      {a + "0.000100 usleep(100) -> \n", "line 2: not a call's line", 1},
      {a + "0.000100 (100) -> 0\n", "line 2: not a call's line", 1},
      {a + "0.000100 usleep(100) -> 0 and more\n", "line 2: not a call's line", 1},
      // Cut short: the last line has no newline, call or fold.
      {a + "0.000100 uss_get_f() -> 19", "line 2: a last line cut short, without its newline", 1},
      {a + "... the call above again 3 times, every 0.000100 s, until 0.000300",
       "line 2: a last line cut short, without its newline", 1},
      // A NUL byte, at a line's start (where it once left an empty line to
      // look into) and inside one.
      {a + "\0"s + b, "line 2: a NUL byte", 1},
      {a + "0.000100 uss_get_f()\0 -> 199\n"s + b, "line 2: a NUL byte", 1},
      {a + std::string(600, 'x') + "\n", "line 2: a line longer than any call's", 1},
      // Times and counts past an int64.
      {"9223372036854.775808 usleep(100) -> 0\n", "line 1: a time too large", 0},
      {"99999999999999999999.000000 usleep(100) -> 0\n", "line 1: a time too large", 0},
      {a + "... the call above again 3 times, every 9223372036854.775808 s, until 0.000000\n",
       "line 2: a time too large", 1},
      {a + "... the call above again " + all_bits + " times, every 0.000000 s, until 0.000000\n",
       "line 2: a count too large", 1},
      {a + "... the call above again " + sign_bit + " times, every 0.000000 s, until 0.000000\n",
       "line 2: a count too large", 1},
      {a + a + a + a + "... the 4 calls above again " + quarter +
           " times, every 0.000000 s, until 0.000000\n",
       "line 5: a count too large", 4},
      {a + "... the call above again " + quarter + " times, every 0.000002 s, until 0.000000\n",
       "line 2: a fold whose times overflow", 1},
      {"9223372036854.775807 usleep(100) -> 0\n"
       "... the call above again 2 times, every 0.000001 s, until 0.000000\n",
       "line 2: a fold whose times overflow", 1},
      // Only the fold's last call is late enough for its end; an earlier
      // one would still go past the largest time.
      {"9223372036854.775000 usleep(100) -> 0\n0.000000 uss_get_f() -> 199\n"
       "... the 2 calls above again 1 times, every 0.001000 s, until 0.001000\n",
       "line 3: a fold whose times overflow", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.file));
    std::string error;
    const std::vector<std::string> out = expanded(c.file, &error);
    EXPECT_EQ(error, c.error);
    const std::vector<std::string> lines = file_lines(c.file);
    ASSERT_LE(c.lines_before, lines.size());
    EXPECT_EQ(out, std::vector<std::string>(lines.begin(), lines.begin() + c.lines_before));
  }
}

// The largest numbers that fit are still read: the last microsecond an
// int64 holds, and a fold that ends on it.
TEST(TraceFile, ExpandingReadsNumbersUpToTheLargest) {
  const std::string file =
      "9223372036854.775805 usleep(100) -> 0\n"
      "... the call above again 2 times, every 0.000001 s, until 9223372036854.775807\n";
  EXPECT_EQ(expanded(file), (std::vector<std::string>{"9223372036854.775805 usleep(100) -> 0",
                                                      "9223372036854.775806 usleep(100) -> 0",
                                                      "9223372036854.775807 usleep(100) -> 0"}));
}

// Whole visits of the simulated robot: the file that binbot-sim writes
// (nothing kept in memory, most calls taken on by the fold in progress)
// is the one written with every call kept, and that expands to the calls.
class TraceFileOfAVisit : public testkit::SimTest {
 protected:
  std::string traced_run(bool keep_calls) {
    sim::Config cfg;
    cfg.seed = 11;
    cfg.trace = keep_calls;
    cfg.visit.visitors = {sim::Visitor::kDrop};
    rebuild(cfg);
    testkit::reset_robot_state();
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    w().trace().stream_to(f);
    sim::run_visits(w(), 1);
    EXPECT_TRUE(w().trace().flush());
    w().trace().stream_to(nullptr);
    std::fclose(f);
    std::string out(buf, size);
    std::free(buf);
    return out;
  }
};

TEST_F(TraceFileOfAVisit, ComesBackCallForCall) {
  const std::string fast = traced_run(false);
  const std::string kept = traced_run(true);
  EXPECT_EQ(fast, kept);
  const std::vector<std::string> lines = plain(trace().calls());
  ASSERT_GT(lines.size(), 1000u);
  EXPECT_EQ(expanded(kept), lines);
  // What folding is for: the waiting loops are most of a visit's calls.
  EXPECT_LT(kept.size() * 10, [&lines] {
    std::size_t n = 0;
    for (const std::string& l : lines) n += l.size() + 1;
    return n;
  }());
}

}  // namespace
