/* The command-line conventions every program of ours shares, from the one
 * parser: --name=value beside --name value, -- ending the options, the
 * standard -h/--help, -V/--version and --bash-completion, ranges held as
 * written rather than as rounded doubles, and binbot-campaign's rules for
 * what goes with what. The walks go over every program's table, so an
 * option added later is held to the same rules without a line here. */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "campaign/options.h"
#include "sim/program/cli.h"
#include "sim/program/options.h"

namespace {

using Args = std::vector<std::string>;

// Builds an argv as main() would get it, with the program's name first. The result is empty when
// the arguments are accepted and holds the refusal line otherwise. With operands left null the
// program takes none, and an operand is refused.
std::optional<std::string> parse(const std::string& program, const std::vector<cli::Option>& table,
                                 const Args& args, std::vector<std::string>* operands = nullptr) {
  std::vector<const char*> argv{program.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return cli::parse_args(program, table, static_cast<int>(argv.size()), argv.data(), operands);
}

// A program's table, made afresh for each parse over state of its own, and
// what the last parse asked of it.
struct Program {
  std::string name;
  // Each call resets the program's state before building the table, so nothing from an earlier
  // parse is left in it. Ask then() after the parse and before the next table() call, which would
  // wipe the answer.
  std::function<std::vector<cli::Option>()> table;
  std::function<cli::Then()> then;
};

// The tables keep pointers to these three, so they must outlive every table made from them; that
// is why they stand at namespace scope and not inside the lambdas.
sim::RunOptions sim_state;
campaign::CommandLine campaign_state;
cli::Then standard_then;

// A program added here is taken through both walks below, the one over its options and the one
// over the standard options.
std::vector<Program> programs() {
  return {
      {"binbot-sim",
       [] {
         sim::default_run_options(&sim_state);
         return sim::run_option_table(&sim_state);
       },
       [] { return sim_state.then; }},
      {"binbot-campaign",
       [] {
         campaign_state = {};
         return campaign::option_table(&campaign_state);
       },
       [] { return campaign_state.then; }},
      {"standard",  // binbot-expand-trace's and test_light_sim's whole table
       [] {
         standard_then = cli::Then::kRun;
         std::vector<cli::Option> t;
         cli::standard_options(&t, &standard_then);
         return t;
       },
       [] { return standard_then; }},
  };
}

// A value each entry of a custom kind takes; the others' follow from their
// kind. An entry missing here fails the walk below, so that it is added.
const std::map<std::string, std::string> kCustomGood = {
    {"--camera", "geometric"},
    {"--visitors", "drop,foot"},
    {"--obstacle", "-5,2,3,1,2"},
    {"--box", "1,2,3,4"},
};

// Three kinds of answer: no value for a switch, an empty string for a custom option that
// kCustomGood does not list, and otherwise a value the option must accept. The walk fails on the
// empty string.
std::optional<std::string> good_value(const cli::Option& o) {
  switch (o.kind) {
    case cli::Kind::kSwitch:
      return std::nullopt;
    case cli::Kind::kSeed:
      return "7";
    case cli::Kind::kCount:
    case cli::Kind::kDecimal:
      // Cuts the lower bound out of the range's text. In "from 0.1 to 86400" the first 5
      // characters are "from " and " to " starts at 8, so 3 characters are taken: "0.1". This
      // relies on the wording of range_text() and also tests that the lower bound itself is
      // allowed.
      return cli::range_text(o.lo, o.hi).substr(5, cli::range_text(o.lo, o.hi).find(" to ") - 5);
    case cli::Kind::kText:
      return "some-file";
    case cli::Kind::kCustom: {
      const auto it = kCustomGood.find(o.name);
      if (it == kCustomGood.end()) return "";
      return it->second;
    }
  }
  // The switch has no default, so that a compiler can warn about a kind without a case. Such a
  // kind would end up here and be walked as if it were a switch.
  return std::nullopt;
}

// Every parse gets a table of its own, so the state set by one form cannot affect the parse of the
// other.
TEST(GnuForms, EveryOptionWithAValueTakesNameEqualsValueAsItTakesNameSpaceValue) {
  for (const Program& p : programs()) {
    for (const cli::Option& o : p.table()) {
      SCOPED_TRACE(p.name + " " + o.name);
      const auto good = good_value(o);
      if (!good) {
        // A switch takes no value in either form.
        EXPECT_EQ(parse(p.name, p.table(), {o.name}), std::nullopt);
        const auto refused = parse(p.name, p.table(), {o.name + "=1"});
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(*refused, p.name + ": " + o.name + " takes no value");
        continue;
      }
      // Stops the test before an empty string is tried as a good value, and names the option that
      // needs an entry.
      ASSERT_FALSE(good->empty()) << "no good value for " << o.name << " in kCustomGood";
      EXPECT_EQ(parse(p.name, p.table(), {o.name, *good}), std::nullopt) << *good;
      EXPECT_EQ(parse(p.name, p.table(), {o.name + "=" + *good}), std::nullopt) << *good;
      // A bad value is refused with the same line either way.
      for (const std::string bad : {"", "nan", "zz,zz"}) {
        // A text option takes whatever is not empty, so of the three bad values only the empty one
        // applies to it.
        if (o.kind == cli::Kind::kText && !bad.empty()) continue;
        const auto spaced = parse(p.name, p.table(), {o.name, bad});
        const auto joined = parse(p.name, p.table(), {o.name + "=" + bad});
        ASSERT_TRUE(spaced.has_value()) << "accepted '" << bad << "'";
        // Compares the whole refusal, so the two forms must agree in wording and not just in
        // refusing.
        EXPECT_EQ(joined, spaced);
      }
    }
  }
}

TEST(GnuForms, TheValueAfterTheEqualsSignIsTakenWhole) {
  using O = const sim::RunOptions&;
  // An empty value is printed between the name and the colon, hence the space in "--seed : not
  // allowed". An unknown long option is named without its value ('--sede'), but '-h=1' is reported
  // whole, since a short option has no form with an equals sign. Rows with a refusal leave check
  // empty, as there is nothing to look at.
  const struct {
    Args args;
    const char* refusal;
    std::function<void(O)> check;
  } cases[] = {
      {{"--seed=7"}, nullptr, [](O o) { EXPECT_EQ(o.cfg.seed, 7u); }},
      // A value that starts with a dash, and one with an '=' of its own.
      {{"--obstacle=-5,2,3"}, nullptr, [](O o) { EXPECT_EQ(o.obstacles.at(0).o.x, -5); }},
      {{"--trace=a=b"}, nullptr, [](O o) { EXPECT_EQ(o.trace_path, "a=b"); }},
      // An optional value: given after '=', or left out.
      {{"--realtime=5"}, nullptr, [](O o) { EXPECT_EQ(o.cfg.realtime, 5.0); }},
      {{"--realtime", "--seed=3"},
       nullptr,
       [](O o) {
         EXPECT_EQ(o.cfg.realtime, 1.0);
         EXPECT_EQ(o.cfg.seed, 3u);
       }},
      {{"--realtime="}, "binbot-sim: --realtime : not allowed", {}},
      {{"--seed="}, "binbot-sim: --seed : not allowed", {}},
      {{"--sede=3"}, "binbot-sim: unknown option '--sede'", {}},
      {{"--quiet=no"}, "binbot-sim: --quiet takes no value", {}},
      {{"-h=1"}, "binbot-sim: unknown option '-h=1'", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // Fresh options for each row, so that a value seen by check comes from this row's arguments or
    // from the defaults.
    sim::RunOptions o;
    std::vector<const char*> argv{"binbot-sim"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    const auto refused = sim::parse_run_options(static_cast<int>(argv.size()), argv.data(), &o);
    if (!c.refusal) {
      EXPECT_EQ(refused, std::nullopt);
      if (c.check) c.check(o);
    } else {
      ASSERT_TRUE(refused.has_value());
      // rfind() from position 0 can match only at the very start, so this asks whether the line
      // begins with c.refusal. The rest of the line, such as the allowed range, is left open.
      EXPECT_EQ(refused->rfind(c.refusal, 0), 0u) << *refused;
    }
  }
}

TEST(GnuForms, DoubleDashEndsTheOptionsAndADashAloneIsAnOperand) {
  cli::Then then = cli::Then::kRun;
  std::vector<cli::Option> t;
  bool quiet = false;
  t.push_back(cli::flag("--quiet", "", [&] { quiet = true; }));
  cli::standard_options(&t, &then);
  // The first "--" is dropped and whatever follows it is an operand, even a second "--". A lone
  // "-" is an operand but does not end the options: in the third row --quiet still works after it.
  const struct {
    Args args;
    std::vector<std::string> operands;
    bool quiet;
  } cases[] = {
      {{"a", "--quiet", "b"}, {"a", "b"}, true},
      {{"--", "--quiet", "-h", "-"}, {"--quiet", "-h", "-"}, false},
      {{"-", "--quiet", "--", "--"}, {"-", "--"}, true},
      {{"--"}, {}, false},
      {{""}, {""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // One table serves all the rows and writes into these two variables, so both are set back
    // before each parse.
    quiet = false;
    then = cli::Then::kRun;
    std::vector<std::string> operands;
    EXPECT_EQ(parse("p", t, c.args, &operands), std::nullopt);
    EXPECT_EQ(operands, c.operands);
    EXPECT_EQ(quiet, c.quiet);
    // Shows that the -h after "--" was not taken as a request for help.
    EXPECT_EQ(then, cli::Then::kRun);
  }
  // A program that takes no operands refuses one, after -- too.
  for (const Args& args : {Args{"x"}, Args{"--", "--quiet"}, Args{"-"}}) {
    // No operands list is passed, which makes the parser refuse operands. The offending argument
    // is the last one in each of these rows, so args.back() is the one the message must name.
    const auto refused = parse("p", t, args);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->rfind("p: unexpected argument '" + args.back() + "'", 0), 0u) << *refused;
  }
}

TEST(StandardOptions, EveryProgramTakesHelpVersionAndCompletionInTheirShortAndLongForms) {
  const struct {
    Args args;
    cli::Then then;
  } cases[] = {
      {{"-h"}, cli::Then::kHelp},
      {{"--help"}, cli::Then::kHelp},
      {{"-V"}, cli::Then::kVersion},
      {{"--version"}, cli::Then::kVersion},
      {{"--bash-completion"}, cli::Then::kCompletion},
  };
  for (const Program& p : programs()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(p.name + " " + c.args.front());
      EXPECT_EQ(parse(p.name, p.table(), c.args), std::nullopt);
      EXPECT_EQ(p.then(), c.then);
    }
    // Even binbot-campaign accepts an empty command line at this level: that there is nothing to
    // run is found by campaign::parse_command_line(), not by the option parser. The kRun below
    // also shows that table() cleared the request left by the last case.
    EXPECT_EQ(parse(p.name, p.table(), {}), std::nullopt);
    EXPECT_EQ(p.then(), cli::Then::kRun);
  }
  const std::string v = cli::version_line("binbot-sim");
  // The version number is written out, so a new version needs a change here. What stands for the
  // commit varies between builds, so just the start and the closing bracket are checked.
  EXPECT_EQ(v.rfind("binbot-sim 0.2.0 (commit ", 0), 0u) << v;
  EXPECT_EQ(v.back(), ')');
}

// The bounds too count as written. The double nearest 0.1 is slightly more than 0.1, so comparing
// "0.1" with the double's exact value would refuse the bound itself. In the other direction,
// 0.09999999999999999999 rounds to that same double and must still be refused. A zero stays zero
// with any exponent, while 1e-400 is not zero although its double is.
TEST(ExactRanges, ADecimalIsHeldToItsRangeAsWrittenNotAsItsDouble) {
  const struct {
    double lo, hi;
    const char* text;
    bool accepted;
  } cases[] = {
      {0.1, 86400, "86400", true},
      {0.1, 86400, "86400.000", true},
      {0.1, 86400, "8.64e4", true},
      {0.1, 86400, "86400.0000000000001", false},  // its double is 86400
      {0.1, 86400, "86400.00000000000000000000000001", false},
      {0.1, 86400, "8.64000000000000000001e4", false},
      {0.1, 86400, "0.1", true},
      {0.1, 86400, "1e-1", true},
      {0.1, 86400, "0.100000000000000000000", true},
      {0.1, 86400, "0.09999999999999999999", false},  // its double is 0.1
      {0.1, 86400, "0.1000000000000000055511151231257827", true},
      {0, 1000, "1000.00000000000001", false},
      {0, 1000, "-0", true},
      {0, 1000, "-0.0000000000000000001", false},
      {0, 1000, "0e999999999999999999", true},
      {-10000, 10000, "-10000.00000000000001", false},
      {-10000, 10000, "-1e4", true},
      {-10000, 10000, "-99999999999e-7", true},
      {0, 1000000, "1e999999999999999999999", false},   // exponent past any count
      {0, 1000000, "1e-999999999999999999999", false},  // 0 to a double: not what was written
      {0, 0, "0.000", true},
      {0, 0, "1e-400", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " in " + cli::range_text(c.lo, c.hi));
    // -1 lies below the ranges that start at 0 or 0.1, so there an accepted text that left v
    // unwritten would fail the check on the lower bound.
    double v = -1;
    EXPECT_EQ(cli::read_decimal(c.text, c.lo, c.hi, &v), c.accepted);
    // What v holds after a refusal is left open. After an acceptance the rounded double must lie
    // in the range as well, since that is what the program goes on to use.
    if (c.accepted) {
      EXPECT_GE(v, c.lo);
      EXPECT_LE(v, c.hi);
    }
  }
}

TEST(ExactRanges, DecimalsCompareDigitForDigit) {
  const struct {
    const char* a;
    const char* b;
    // 1 when a is greater, -1 when it is smaller, 0 when both are the same number however written,
    // and empty when either is not a finite decimal. For example, 123 and 12.3e1 give 0, and 0.001
    // against 1e-2, which is 0.01, gives -1.
    std::optional<int> order;
  } cases[] = {
      {"1", "1.0", 0},
      {"1e3", "1000", 0},
      {"0.5", ".5", 0},
      {"-0", "0", 0},
      {"+2", "2", 0},
      {"9.0000000000000000001", "9", 1},
      {"9", "9.0000000000000000001", -1},
      {"-9.0000000000000000001", "-9", -1},
      {"-1", "1", -1},
      {"0.001", "1e-2", -1},
      {"123", "12.3e1", 0},
      {"1", "x", std::nullopt},
      {"inf", "1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(cli::compare_decimals(c.a, c.b), c.order);
  }
}

TEST(SimOptions, AnObstacleIsCheckedAtTheTimesTheRunWillUse) {
  const sim::Pose start{124, 98, 0};
  // The first four rows sit exactly on the start position, so their FROM time alone decides
  // on_start: 0.0000004 s is 0.4 us and becomes 0, while 0.000001 s is 1 us and comes after the
  // start. Further down, 9.0000001 and 9.0000002 both become 9000000 us and leave no time between
  // them, but 9 to 9.000001 lasts one microsecond and is accepted. The last two rows go past a
  // bound by less than a double can show.
  const struct {
    const char* obstacle;
    const char* refusal;  // nullptr: accepted and clear of the start
    bool on_start;
  } cases[] = {
      // 1e-300 s is 0 us: there from the start, like FROM 0.
      {"124,98,30,1e-300,100", nullptr, true},
      {"124,98,30,0.0000004,100", nullptr, true},
      {"124,98,30,0.000001,100", nullptr, false},
      {"124,98,30,0,100", nullptr, true},
      // FROM and UNTIL the same microsecond: an obstacle for no time at all.
      {"500,500,30,9.0000001,9.0000002", "--obstacle 500,500,30,9.0000001,9.0000002", false},
      {"500,500,30,9,9.000001", nullptr, false},
      {"1,2,1000.00000000000001", "--obstacle 1,2,1000.00000000000001", false},
      {"10000.0000000000001,2,3", "--obstacle 10000.0000000000001,2,3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obstacle);
    sim::RunOptions o;
    const std::string arg = std::string("--obstacle=") + c.obstacle;
    const char* argv[] = {"binbot-sim", arg.c_str()};
    const auto refused = sim::parse_run_options(2, argv, &o);
    if (c.refusal) {
      ASSERT_TRUE(refused.has_value());
      // Looks for the text anywhere in the line, as the program's name comes before it and the
      // reason after it.
      EXPECT_NE(refused->find(c.refusal), std::string::npos) << *refused;
      continue;
    }
    ASSERT_EQ(refused, std::nullopt);
    // An obstacle on the start position is not a parse error: the parser accepts it, and this
    // separate check finds it.
    EXPECT_EQ(sim::obstacle_on_start(start, o.obstacles).has_value(), c.on_start);
  }
  sim::RunOptions o;
  const char* argv[] = {"binbot-sim", "--obstacle", "1,2,3,9.001,26.5"};
  ASSERT_EQ(sim::parse_run_options(3, argv, &o), std::nullopt);
  // The times are given in seconds and kept in whole microseconds: 9.001 s is 9001000 us.
  EXPECT_EQ(o.obstacles.at(0).from_us, 9'001'000);
  EXPECT_EQ(o.obstacles.at(0).until_us, 26'500'000);
}

TEST(CampaignCommandLine, WhatToRunIsSaidOnceAndReplayRunsOneScenario) {
  using C = const campaign::CommandLine&;
  // --first with --replay is tried in both orders and must give the same line, so the rule cannot
  // hang on which option is read first. --list-faults and --version are complete without
  // --scenarios or --replay, whereas --first alone still leaves nothing to run. In the refusal of
  // " 5" the two spaces are the separator and the value's own leading space.
  const struct {
    Args args;
    const char* refusal;  // the whole line; nullptr: accepted
    std::function<void(C)> check;
  } cases[] = {
      {{"--scenarios", "40"},
       nullptr,
       [](C c) {
         EXPECT_EQ(c.run.count, 40u);
         EXPECT_EQ(c.run.first, 1u);
         EXPECT_EQ(c.run.jobs, 12);  // the cores
         EXPECT_FALSE(c.run.replay);
       }},
      {{"--scenarios=40", "--first=1000000000000", "--jobs=256", "--json=r.json"},
       nullptr,
       [](C c) {
         // This is the largest scenario number allowed, as the refusal of --replay 1000000000001
         // shows. It does not fit in 32 bits, so the field has to be wider.
         EXPECT_EQ(c.run.first, 1000000000000u);
         EXPECT_EQ(c.run.jobs, 256);
         EXPECT_EQ(c.run.json_path, "r.json");
       }},
      {{"--replay", "5", "--trace", "t"},
       nullptr,
       [](C c) {
         EXPECT_TRUE(c.run.replay);
         EXPECT_EQ(c.run.first, 5u);
         EXPECT_EQ(c.run.count, 1u);
         // A replay does not take its number of jobs from the 12 cores passed in, as --scenarios
         // does.
         EXPECT_EQ(c.run.jobs, 2);
         EXPECT_EQ(c.run.trace_path, "t");
       }},
      {{"--list-faults"}, nullptr, [](C c) { EXPECT_TRUE(c.list_faults); }},
      {{"--version"}, nullptr, [](C c) { EXPECT_EQ(c.then, cli::Then::kVersion); }},
      {{"--replay", "5", "--first", "10"},
       "binbot-campaign: --first does not go with --replay, which runs one scenario",
       {}},
      {{"--first", "10", "--replay", "5"},
       "binbot-campaign: --first does not go with --replay, which runs one scenario",
       {}},
      {{"--replay", "5", "--scenarios", "4"},
       "binbot-campaign: --scenarios does not go with --replay, which runs one scenario",
       {}},
      {{"--replay", "5", "--stop-on-violation"},
       "binbot-campaign: --stop-on-violation does not go with --replay, which runs one scenario",
       {}},
      {{"--scenarios", "4", "--trace", "t"}, "binbot-campaign: --trace goes with --replay", {}},
      {{"--first", "3"},
       "binbot-campaign: nothing to run: give --scenarios N or --replay K (binbot-campaign --help)",
       {}},
      {{},
       "binbot-campaign: nothing to run: give --scenarios N or --replay K (binbot-campaign --help)",
       {}},
      {{"--scenarios", " 5"},
       "binbot-campaign: --scenarios  5: not allowed; a whole number from 1 to 10000000",
       {}},
      {{"--scenarios", "0"},
       "binbot-campaign: --scenarios 0: not allowed; a whole number from 1 to 10000000",
       {}},
      {{"--replay", "1000000000001"},
       "binbot-campaign: --replay 1000000000001: not allowed; a whole number from 1 to "
       "1000000000000",
       {}},
      {{"--scenarios", "3", "--json", ""},
       "binbot-campaign: --json : not allowed; a file name",
       {}},
      {{"--replay", "3", "--trace="}, "binbot-campaign: --trace : not allowed; a file name", {}},
      {{"--scenarios", "3", "extra"},
       "binbot-campaign: unexpected argument 'extra' (binbot-campaign takes options only; "
       "binbot-campaign --help lists them)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<const char*> argv{"binbot-campaign"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    campaign::CommandLine line;
    // The number of cores is an argument, fixed at 12 here so that the default for jobs is the
    // same on every machine that runs the test.
    const auto refused =
        campaign::parse_command_line(static_cast<int>(argv.size()), argv.data(), 12, &line);
    if (!c.refusal) {
      EXPECT_EQ(refused, std::nullopt);
      if (c.check) c.check(line);
    } else {
      // Comparing two optionals lets a command line that was wrongly accepted fail here without an
      // empty one being read. The match is exact, so a change to the wording of a message needs
      // the same change in the table.
      EXPECT_EQ(refused, std::optional<std::string>(c.refusal));
    }
  }
}

}  // namespace
