/* Every option of binbot-sim and every setting of test_light_sim read as
 * what it is: exact seeds, whole counts, finite decimals in their stated
 * ranges; anything else refused with one line naming the option, the value
 * and what is allowed. The first tests walk the tables themselves, so an
 * option added later is held to the same rule without a line here. */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/program/cli.h"
#include "sim/program/options.h"
#include "tools/light_sim_settings.h"

namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// Runs the real command line parser with the program's name put in front, as main would get it.
// The result is empty when all was accepted, else the refusal line; accepted values land in *o.
std::optional<std::string> run_args(const Args& args, sim::RunOptions* o) {
  std::vector<const char*> argv{"binbot-sim"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return sim::parse_run_options(static_cast<int>(argv.size()), argv.data(), o);
}

std::optional<std::string> run_env(const Env& env, LightSimSettings* s) {
  // The lookup stands in for the process environment, so tests neither read nor change the real
  // one. A variable that isn't set gives nullptr, which differs from one set to an empty string.
  return cli::parse_env("test_light_sim", light_sim_setting_table(s), [&](const char* name) {
    const auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

// A way to feed one value to one table entry, as binbot-sim's argument or
// test_light_sim's environment.
struct Program {
  // Also the prefix each refusal line from this program must begin with.
  const char* what;
  std::vector<cli::Option> (*table)();
  // Returns what the parser returned: empty for accepted, else the refusal. One signature lets the
  // table tests treat arguments and environment variables alike.
  std::function<std::optional<std::string>(const std::string& name, const std::string& value)> feed;
};

std::vector<cli::Option> sim_table() {
  // Static because the table is built around its address and is used after this function returns.
  // Only the entries' names, kinds and ranges are read through it; values are fed into fresh
  // options.
  static sim::RunOptions o;
  return sim::run_option_table(&o);
}
std::vector<cli::Option> light_table() {
  static LightSimSettings s;
  return light_sim_setting_table(&s);
}

std::vector<Program> programs() {
  return {
      {"binbot-sim", sim_table,
       [](const std::string& name, const std::string& value) {
         // New options for each value, so that nothing fed earlier can affect the outcome.
         sim::RunOptions o;
         return run_args({name, value}, &o);
       }},
      {"test_light_sim", light_table,
       [](const std::string& name, const std::string& value) {
         LightSimSettings s;
         return run_env({{name, value}}, &s);
       }},
  };
}

std::string num(double x) {
  char buf[40];
  // 17 significant digits are enough to bring a double back unchanged, so a bound printed here is
  // read as exactly that bound and not as something just outside it.
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Values no number-taking entry may accept, whatever its range.
const std::vector<std::string> kNeverNumbers = {"abc",   "nan",    "NaN", "inf", "-inf", "infinity",
                                                "0x10",  "1,5",    "1 ",  " 1",  "1e",   "e5",
                                                "1e400", "1e-400", "+-1", "1..2"};

TEST(OptionTables, EveryNumberEntryTakesItsBoundsAndRefusesAllElseNamingOptionValueAndRange) {
  int numeric_entries = 0;
  for (const Program& p : programs()) {
    for (const cli::Option& o : p.table()) {
      // Only kinds with a number of their own are tested here; lists, choices, texts and switches
      // have no lo and hi to step over.
      if (o.kind != cli::Kind::kCount && o.kind != cli::Kind::kDecimal &&
          o.kind != cli::Kind::kSeed)
        continue;
      ++numeric_entries;
      SCOPED_TRACE(std::string(p.what) + " " + o.name);
      std::vector<std::string> good, bad = kNeverNumbers;
      if (o.kind == cli::Kind::kSeed) {
        // The largest value is 2^64 - 1, and the first one refused is one more. Seeds allow no
        // sign, not even a plus.
        good = {"0", "1", "18446744073709551615"};
        bad.insert(bad.end(), {"18446744073709551616", "-1", "1.7", "1e30", "+1"});
      } else {
        good = {num(o.lo), num(o.hi)};
        const double span = o.hi - o.lo;
        // The step outside the range is at least 1 and otherwise a thousandth of the range. For
        // 0.1 to 86400 it is about 86.4, giving roughly -86.3 and 86486.4.
        bad.push_back(num(o.lo - std::max(1.0, span * 1e-3)));
        bad.push_back(num(o.hi + std::max(1.0, span * 1e-3)));
        bad.push_back("1e13");
        bad.push_back("-1e13");
        if (o.kind == cli::Kind::kCount) {
          // Inside the range but not whole, so it can only be refused for its fraction. The two
          // values below are 2^31 and 2^63, one past the largest 32-bit and 64-bit signed numbers,
          // where a careless conversion would wrap or clamp.
          bad.push_back(num(o.lo + 0.5));
          bad.push_back("2147483648");
          bad.push_back("9223372036854775808");
        } else {
          // Only decimals get the midpoint, as for a count it may fall between two whole numbers.
          good.push_back(num((o.lo + o.hi) / 2));
        }
      }
      for (const std::string& v : good) EXPECT_EQ(p.feed(o.name, v), std::nullopt) << "value " << v;
      for (const std::string& v : bad) {
        const auto refused = p.feed(o.name, v);
        // ASSERT, not EXPECT: the lines below read the refusal and need it to exist.
        ASSERT_TRUE(refused.has_value()) << "accepted " << v;
        EXPECT_EQ(refused->find('\n'), std::string::npos) << *refused;
        // rfind with position 0 finds the text only at the very start, so this checks the prefix.
        EXPECT_EQ(refused->rfind(std::string(p.what) + ": " + o.name, 0), 0u) << *refused;
        EXPECT_NE(refused->find(v), std::string::npos) << *refused;
        EXPECT_NE(refused->find(o.allowed), std::string::npos) << *refused;
        // The refusal must be about the value; a message about an unknown name would mean that the
        // entry never reached its own check.
        EXPECT_EQ(refused->find("unknown"), std::string::npos) << *refused;
      }
    }
  }
  // Without this, empty tables or changed kinds would let the loops pass having checked nothing.
  EXPECT_GE(numeric_entries, 5);  // the walk above did reach the tables
}

TEST(OptionTables, EveryValueEntryRefusesNonsenseAndEveryEntryIsInHelp) {
  // The help column breaks long texts over lines: read it as one.
  std::string help;
  // Each run of spaces and line breaks becomes one space, so a text broken over lines can be found
  // whole.
  for (const char c : sim::run_usage(sim_table())) {
    if (c == '\n' || c == ' ') {
      if (!help.empty() && help.back() != ' ') help += ' ';
    } else {
      help += c;
    }
  }
  for (const Program& p : programs()) {
    for (const cli::Option& o : p.table()) {
      SCOPED_TRACE(std::string(p.what) + " " + o.name);
      // The help belongs to binbot-sim, so the environment variables of the other program aren't
      // looked for in it.
      if (p.what == std::string("binbot-sim")) {
        // The spaces on both sides keep a name from being found inside a longer one.
        EXPECT_NE(help.find(" " + o.name + " "), std::string::npos);
        if (o.kind != cli::Kind::kText && o.kind != cli::Kind::kSwitch) {
          EXPECT_NE(help.find(o.allowed), std::string::npos) << help;
        }
      }
      // A text may be anything and a switch takes no value, so neither has nonsense to refuse.
      if (o.kind == cli::Kind::kText || o.kind == cli::Kind::kSwitch) continue;
      for (const char* v : {"nan", "inf", "zzz", "1e13"}) {
        const auto refused = p.feed(o.name, v);
        ASSERT_TRUE(refused.has_value()) << "accepted " << v;
        EXPECT_NE(refused->find(o.allowed), std::string::npos) << *refused;
      }
    }
  }
}

// One command line and what it must give.
struct ArgCase {
  Args args;
  const char* refusal;  // nullptr: accepted; else a part of the refusal line
  // Called only for accepted lines, and may be left empty.
  std::function<void(const sim::RunOptions&)> check;
};

TEST(SimOptions, ReadsEachValueExactlyOrRefusesIt) {
  using O = const sim::RunOptions&;
  // Some values sit where a shortcut would show. 9007199254740993 is 2^53 + 1, which a double
  // can't hold, so a seed read through one would come out as ...992. For --visits, 2147483648 is
  // one more than an int holds and must be refused, not wrapped.
  const std::vector<ArgCase> cases = {
      {{},
       nullptr,
       [](O o) {
         EXPECT_EQ(o.cfg.seed, 1u);
         EXPECT_EQ(o.visits, 3);
         EXPECT_EQ(o.cfg.realtime, 0);
         EXPECT_TRUE(o.cfg.narrate);
         EXPECT_EQ(o.cfg.camera_mode, sim::CameraMode::kRendered);
       }},
      {{"--seed", "9007199254740993"},
       nullptr,
       [](O o) { EXPECT_EQ(o.cfg.seed, 9007199254740993u); }},
      {{"--seed", "18446744073709551615"},
       nullptr,
       [](O o) { EXPECT_EQ(o.cfg.seed, 18446744073709551615u); }},
      {{"--seed", "1e30"},
       "--seed 1e30: not allowed; a whole number from 0 to 18446744073709551615",
       {}},
      {{"--seed", "inf"}, "--seed inf", {}},
      {{"--seed", "1.7"}, "--seed 1.7", {}},
      {{"--visits", "2147483648"},
       "--visits 2147483648: not allowed; a whole number from 1 to 100000",
       {}},
      {{"--visits", "1.9"}, "--visits 1.9", {}},
      {{"--visits", "0"}, "--visits 0", {}},
      {{"--visits", "7"}, nullptr, [](O o) { EXPECT_EQ(o.visits, 7); }},
      {{"--wait", "1e13"}, "--wait 1e13: not allowed; a number from 0.1 to 86400", {}},
      {{"--wait", "inf"}, "--wait inf", {}},
      {{"--wait", "2.5"}, nullptr, [](O o) { EXPECT_EQ(o.cfg.visit.wait_time_s, 2.5); }},
      {{"--realtime"}, nullptr, [](O o) { EXPECT_EQ(o.cfg.realtime, 1.0); }},
      {{"--realtime", "--quiet"},
       nullptr,
       [](O o) {
         // The value of --realtime may be left out. The next word is another option, so it isn't
         // taken as the value: the speed becomes 1 and --quiet still acts.
         EXPECT_EQ(o.cfg.realtime, 1.0);
         EXPECT_FALSE(o.cfg.narrate);
       }},
      {{"--realtime", "10"}, nullptr, [](O o) { EXPECT_EQ(o.cfg.realtime, 10.0); }},
      {{"--realtime", "nan"}, "--realtime nan", {}},
      {{"--realtime", ""}, "--realtime : not allowed", {}},
      {{"--wait", ""}, "--wait : not allowed", {}},
      {{"--realtime", "1e-5"}, "--realtime 1e-5: not allowed; a number from 0.1 to 1000", {}},
      {{"--realtime", "0"}, "--realtime 0", {}},
      {{"--obstacle", "305,113,15"},
       nullptr,
       [](O o) {
         ASSERT_EQ(o.obstacles.size(), 1u);
         EXPECT_EQ(o.obstacles[0].o.x, 305);
         EXPECT_EQ(o.obstacles[0].o.y, 113);
         EXPECT_EQ(o.obstacles[0].o.radius, 15);
         // A negative end time means that the obstacle stays for good; it is what an obstacle gets
         // when no times are given.
         EXPECT_LT(o.obstacles[0].until_us, 0);
       }},
      {{"--obstacle", "-5.5,2,3,17,26.5", "--obstacle", "1,2,3"},
       nullptr,
       [](O o) {
         // A repeated --obstacle adds to the list in order instead of replacing the one before.
         // Times are given in seconds and kept in microseconds, so 26.5 becomes 26'500'000.
         ASSERT_EQ(o.obstacles.size(), 2u);
         EXPECT_EQ(o.obstacles[0].o.x, -5.5);
         EXPECT_EQ(o.obstacles[0].from_us, 17'000'000);
         EXPECT_EQ(o.obstacles[0].until_us, 26'500'000);
       }},
      {{"--obstacle", "305,113,15,1e13,2e13"},
       "--obstacle 305,113,15,1e13,2e13: not allowed; X,Y,R",
       {}},
      {{"--obstacle", "1,2,3,4,5,6"}, "--obstacle 1,2,3,4,5,6", {}},
      {{"--obstacle", "305,113,nan"}, "--obstacle 305,113,nan", {}},
      {{"--obstacle", "1,2"}, "--obstacle 1,2", {}},
      {{"--obstacle", "1,2,0"}, "--obstacle 1,2,0", {}},
      {{"--obstacle", "1,2,3,9,8"}, "--obstacle 1,2,3,9,8", {}},
      // An obstacle that stands for no time at all is a mistake in the line.
      {{"--obstacle", "1,2,3,9,9"}, "--obstacle 1,2,3,9,9: not allowed", {}},
      {{"--obstacle", "1,2,3,0,0"}, "--obstacle 1,2,3,0,0: not allowed", {}},
      {{"--obstacle", "1,2,3,9,9.001"},
       nullptr,
       [](O o) {
         ASSERT_EQ(o.obstacles.size(), 1u);
         // The shortest stay tried, 1 ms: the end must come after the start, but no minimum length
         // beyond that is asked here.
         EXPECT_EQ(o.obstacles[0].until_us, 9'001'000);
       }},
      {{"--obstacle", "1,2,3,"}, "--obstacle 1,2,3,", {}},
      {{"--camera", "geometric"},
       nullptr,
       [](O o) { EXPECT_EQ(o.cfg.camera_mode, sim::CameraMode::kGeometric); }},
      {{"--camera", "Rendered"}, "--camera Rendered: not allowed; geometric or rendered", {}},
      {{"--visitors", "foot,nobody"},
       nullptr,
       [](O o) {
         // The visitors keep the order in which they were named. An empty name between two commas
         // is refused, as a later case shows, not skipped.
         EXPECT_EQ(o.cfg.visit.visitors,
                   (std::vector<sim::Visitor>{sim::Visitor::kFoot, sim::Visitor::kNobody}));
       }},
      {{"--visitors", "foot,,nobody"}, "--visitors foot,,nobody: not allowed; names from", {}},
      {{"--trace", "/tmp/t", "--config", "c.conf"},
       nullptr,
       [](O o) {
         EXPECT_EQ(o.trace_path, "/tmp/t");
         EXPECT_EQ(o.config_path, "c.conf");
       }},
      {{"-h"}, nullptr, [](O o) { EXPECT_EQ(o.then, cli::Then::kHelp); }},
      {{"--sede", "3"}, "binbot-sim: unknown option '--sede'", {}},
      {{"3"}, "binbot-sim: unexpected argument '3'", {}},
      {{"--visits"}, "binbot-sim: --visits needs a value: a whole number from 1 to 100000", {}},
      {{"--trace"}, "binbot-sim: --trace needs a value", {}},
  };
  for (const ArgCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // Fresh options for each case, so the checks see the defaults wherever the line didn't set a
    // value.
    sim::RunOptions o;
    const auto refused = run_args(c.args, &o);
    if (!c.refusal) {
      EXPECT_EQ(refused, std::nullopt);
      if (c.check) c.check(o);
    } else {
      ASSERT_TRUE(refused.has_value());
      // The table may give just a part of the line, so the program's name at its start is checked
      // apart.
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
      EXPECT_EQ(refused->rfind("binbot-sim: ", 0), 0u) << *refused;
    }
  }
}

TEST(SimOptions, AnObstacleOnOrTouchingTheStartPoseFromTheStartIsRefused) {
  // The last two cases lie about 30.08 cm from here, against radii of 10 + 20. The one present
  // from the start is refused all the same, while a gap of 0.6 cm passes, so the check reaches
  // slightly beyond contact.
  const sim::Pose start{300, 290, 90};
  const struct {
    const char* obstacle;
    bool refused;
  } cases[] = {
      {"300,284,25", true},             // over the robot
      {"300,335,25", true},             // touching its rim: 45 cm apart, 25 + 20
      {"300,335.6,25", false},          // just clear of it
      {"100,100,25", false},            // far away
      {"311,318,10,57.2,72.1", false},  // comes later, as a person would
      {"311,318,10,0,72.1", true},      // there from the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obstacle);
    sim::RunOptions o;
    // The parser accepts all of these, as it isn't given a start pose. The first obstacle is far
    // away on purpose: the check must look past it to the second.
    ASSERT_EQ(run_args({"--obstacle", "600,600,1", "--obstacle", c.obstacle}, &o), std::nullopt);
    const auto refused = sim::obstacle_on_start(start, o.obstacles);
    EXPECT_EQ(refused.has_value(), c.refused);
    if (refused) {
      EXPECT_EQ(refused->find('\n'), std::string::npos);
      EXPECT_NE(refused->find("binbot-sim: --obstacle "), std::string::npos) << *refused;
      EXPECT_NE(refused->find("start pose (300,290"), std::string::npos) << *refused;
    }
  }
}

struct EnvCase {
  Env env;
  // As in ArgCase: nullptr when the settings are accepted, else a part of the refusal line.
  const char* refusal;
  std::function<void(const LightSimSettings&)> check;
};

TEST(LightSimSettings, ReadsEachVariableExactlyOrRefusesIt) {
  using S = const LightSimSettings&;
  // An empty BINBOT_SIM_SPEED counts as not set and leaves the default of 1, unlike an empty value
  // on the command line, which is refused. Speed 0 is allowed on its own beside the range from
  // 0.1, so 1e-300 must be refused and not pass as nearly 0.
  const std::vector<EnvCase> cases = {
      {{},
       nullptr,
       [](S s) {
         EXPECT_EQ(s.speed, 1.0);
         // Negative means not set, for the stop time as for the unplug time; given values can't be
         // mistaken for it, since BINBOT_SIM_SECONDS starts at 0.
         EXPECT_LT(s.stop_s, 0);
         EXPECT_LT(s.unplug_from_s, 0);
         EXPECT_EQ(s.trace_path, "");
       }},
      {{{"BINBOT_SIM_SPEED", ""}}, nullptr, [](S s) { EXPECT_EQ(s.speed, 1.0); }},
      {{{"BINBOT_SIM_SPEED", "0"}}, nullptr, [](S s) { EXPECT_EQ(s.speed, 0.0); }},
      {{{"BINBOT_SIM_SPEED", "2.5"}}, nullptr, [](S s) { EXPECT_EQ(s.speed, 2.5); }},
      {{{"BINBOT_SIM_SPEED", "1e-300"}},
       "test_light_sim: BINBOT_SIM_SPEED=1e-300: not allowed; 0, or a number from 0.1 to 1000",
       {}},
      {{{"BINBOT_SIM_SPEED", "-1"}}, "BINBOT_SIM_SPEED=-1", {}},
      {{{"BINBOT_SIM_SECONDS", "1e13"}},
       "test_light_sim: BINBOT_SIM_SECONDS=1e13: not allowed; a number from 0 to 1000000",
       {}},
      {{{"BINBOT_SIM_SECONDS", "3.25"}}, nullptr, [](S s) { EXPECT_EQ(s.stop_s, 3.25); }},
      {{{"BINBOT_SIM_UNPLUG", "1e13-2e13"}}, "BINBOT_SIM_UNPLUG=1e13-2e13: not allowed; A-B", {}},
      {{{"BINBOT_SIM_UNPLUG", "3-2"}}, "BINBOT_SIM_UNPLUG=3-2", {}},
      {{{"BINBOT_SIM_UNPLUG", "3"}}, "BINBOT_SIM_UNPLUG=3", {}},
      {{{"BINBOT_SIM_UNPLUG", "1-nan"}}, "BINBOT_SIM_UNPLUG=1-nan", {}},
      {{{"BINBOT_SIM_UNPLUG", "1-2-3"}}, "BINBOT_SIM_UNPLUG=1-2-3", {}},
      {{{"BINBOT_SIM_UNPLUG", "1.5-4"}},
       nullptr,
       [](S s) {
         EXPECT_EQ(s.unplug_from_s, 1.5);
         EXPECT_EQ(s.unplug_to_s, 4);
       }},
      {{{"BINBOT_SIM_UNPLUG", "5e-1-2e0"}},
       nullptr,
       [](S s) {
         // The dash parts the two times but may also belong to an exponent: 5e-1-2e0 must be split
         // at its second dash, into 0.5 and 2.
         EXPECT_EQ(s.unplug_from_s, 0.5);
         EXPECT_EQ(s.unplug_to_s, 2);
       }},
      {{{"BINBOT_SIM_TRACE", "/tmp/x"}}, nullptr, [](S s) { EXPECT_EQ(s.trace_path, "/tmp/x"); }},
  };
  for (const EnvCase& c : cases) {
    std::string shown;
    for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
    SCOPED_TRACE(shown);
    LightSimSettings s;
    // The settings table writes into s while reading, so the check below looks at the same object.
    const auto refused = run_env(c.env, &s);
    if (!c.refusal) {
      EXPECT_EQ(refused, std::nullopt);
      if (c.check) c.check(s);
    } else {
      ASSERT_TRUE(refused.has_value());
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
    }
  }
}

}  // namespace
