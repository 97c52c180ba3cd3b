/* options.cpp -- binbot-campaign's option table and its rules. */
#include "campaign/options.h"

namespace campaign {

namespace {

// Builds a table whose options write straight into a CommandLine, then parses with it and refuses
// combinations that make no sense together. Wrapped apply functions record that --scenarios or
// --first was typed, because the stored number alone cannot tell a default from the same value
// given by hand. The combination rules read those marks, so they run only after the parse.
constexpr long long kMostScenarios = 10'000'000;
constexpr long long kLastScenario = 1'000'000'000'000;
constexpr long long kMostJobs = 256;

}  // namespace

std::vector<cli::Option> option_table(CommandLine* c) {
  Options* o = &c->run;
  std::vector<cli::Option> t;
  cli::Option scenarios =
      cli::count("--scenarios", "N", "how many scenarios", 1, kMostScenarios, &o->count);
  // The capture copies the original apply before the assignment replaces it, so f(v) still handles
  // the value and the wrapper does not call itself.
  scenarios.apply = [f = scenarios.apply, c](const std::string& v) {
    c->scenarios_given = true;
    return f(v);
  };
  t.push_back(std::move(scenarios));
  cli::Option first = cli::count("--first", "K", "the first scenario's number (default 1)", 1,
                                 kLastScenario, &o->first);
  first.apply = [f = first.apply, c](const std::string& v) {
    c->first_given = true;
    return f(v);
  };
  t.push_back(std::move(first));
  t.push_back(cli::count("--jobs", "J", "worker processes at a time (default: the number of cores)",
                         1, kMostJobs, &o->jobs));
  t.push_back(cli::text("--json", "FILE", "the report as JSON as well", &o->json_path));
  t.push_back(cli::flag("--stop-on-violation",
                        "start no new scenario once one has shown a violation\n"
                        "(the report covers the scenarios run)",
                        [o] { o->stop_on_violation = true; }));
  // Writes the same field as --first: --replay 7 leaves first = 7 and count = 1, the range of
  // scenario 7 alone. Given together, one would overwrite the other, so the pair is refused after
  // parsing.
  cli::Option replay = cli::count("--replay", "K",
                                  "scenario K alone, with the simulator's narration on\n"
                                  "stderr and the routines' log on stdout",
                                  1, kLastScenario, &o->first);
  replay.apply = [f = replay.apply, o](const std::string& v) {
    // A refused number leaves replay and count untouched.
    if (!f(v)) return false;
    o->replay = true;
    o->count = 1;
    return true;
  };
  t.push_back(std::move(replay));
  t.push_back(cli::text("--trace", "FILE",
                        "with --replay: every service call, as binbot-sim\n"
                        "--trace writes it",
                        &o->trace_path));
  t.push_back(cli::flag("--list-faults", "the fault catalogue", [c] { c->list_faults = true; }));
  cli::standard_options(&t, &c->then);
  return t;
}

std::optional<std::string> parse_command_line(int argc, const char* const* argv, int cores,
                                              CommandLine* c) {
  *c = CommandLine{};
  // Set before parsing so that --jobs can override it. 8 cores give 8 jobs, 300 give 256, and 0 or
  // -1 gives 1.
  c->run.jobs = cores > 0 ? (cores < kMostJobs ? cores : static_cast<int>(kMostJobs)) : 1;
  const std::string p = "binbot-campaign";
  if (auto refused = cli::parse_args(p, option_table(c), argc, argv)) return refused;
  // Help and the like, and the fault catalogue, need no scenario, so they skip the rules below.
  if (c->then != cli::Then::kRun || c->list_faults) return std::nullopt;
  Options& o = c->run;
  if (o.replay) {
    // Names one conflict at a time, in this order: with both --first and --stop-on-violation
    // present, the message speaks of --first.
    const char* other = c->scenarios_given    ? "--scenarios"
                        : c->first_given      ? "--first"
                        : o.stop_on_violation ? "--stop-on-violation"
                                              : nullptr;
    if (other) return p + ": " + other + " does not go with --replay, which runs one scenario";
    // The scenario and its replays: two workers are all it can use.
    if (o.jobs > 2) o.jobs = 2;
  } else {
    // Tests the mark and not the count, which is 100 even when nothing was typed.
    if (!c->scenarios_given)
      return p + ": nothing to run: give --scenarios N or --replay K (" + p + " --help)";
    if (!o.trace_path.empty()) return p + ": --trace goes with --replay";
  }
  return std::nullopt;
}

}  // namespace campaign
