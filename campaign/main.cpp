/* main.cpp -- binbot-campaign: the routines through thousands of seeded
 * scenarios with faults, every invariant checked, every failure one command
 * away. */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "campaign/campaign.h"
#include "campaign/options.h"
#include "campaign/scenario.h"
#include "sim/program/outputs.h"
#include "sim/program/stop_signals.h"

namespace {

// Turns a command line into one campaign: bad usage is refused first, options that only print are
// answered next, and then the output files are opened and the filled-in options go to
// campaign::run. Bad usage ends with 2, and a file that cannot be opened or a stdout that lost
// data with 1. Otherwise the status is the one run returned, unless a stop signal replaces it.
constexpr const char* kProgram = "binbot-campaign";

std::string usage(const std::vector<cli::Option>& table) {
  char budget[32];
  // run_job sets the budget event from this same constant, so the help text follows when the
  // budget is changed.
  std::snprintf(budget, sizeof budget, "%.0f", campaign::kBudgetS);
  return std::string(
             "usage: binbot-campaign --scenarios N [--first K] [--jobs J] [--json FILE]\n"
             "                       [--stop-on-violation]\n"
             "       binbot-campaign --replay K [--trace FILE] [--json FILE]\n"
             "       binbot-campaign --list-faults\n"
             "\n"
             "Runs the behaviour routines against the simulator through scenarios K .. K+N-1\n"
             "(K defaults to 1), each in a worker process of its own, J at a time (default:\n"
             "the number of cores). A scenario is a number: it gives the world's seed, 1 to 5\n"
             "visits (rendered cameras on every tenth scenario, geometric otherwise) and a\n"
             "draw of faults from the catalogue below. Every run has a budget of ") +
         budget +
         " s of\n"
         "virtual time; at the budget the campaign types the quit key.\n"
         "\n"
         "Checked on every scenario: every routine returns 0; the run ends within the\n"
         "budget (or is held by one of the routines' own no-limit behaviours, reported\n"
         "as a class of its own); no descriptor leaks after a visit; one notification\n"
         "exactly when the full-bin pass reached its send; the token in no output; the\n"
         "robot stays in the room, clear of walls and obstacles; a return that no alarm\n"
         "interrupted ends where its approach began (after a manoeuvre on the approach:\n"
         "back by dist_move) and turned by cir_dir; the drive ends\n"
         "stopped after quit or low battery; the voice keeps up (one announcement waits\n"
         "at most, the newest asked for); stdout holds only the routines' lines; every\n"
         "20th scenario and every violation replays byte for byte. Every 25th scenario\n"
         "is run again without each of its faults, to show which faults changed\n"
         "anything.\n"
         "\n" +
         cli::help_text(table) +
         "\n"
         "The last line of stdout reads \"campaign: N scenarios, V invariant violations\";\n"
         "the exit status is 1 when V > 0, 2 on bad usage.\n"
         "\n"
         "Faults (probability per scenario):\n" +
         campaign::catalogue();
}

// Gives 1 and not 2, since the command line itself was in order; main returns the value as it
// stands.
int cannot_write(const std::string& path) {
  sim::report_cannot_open(kProgram, path);
  return 1;
}

// The exit status once standard output has been checked: 1 if it lost
// anything (after the table, one line says so).
int stdout_checked(int status) {
  // Lost output overrides whatever status came in, so a campaign without violations still ends
  // with 1 when its table did not get out whole.
  if (const int error = sim::standard_output_error()) {
    sim::report_output_error(kProgram, "standard output", "", error);
    return 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  campaign::CommandLine c;
  // sysconf gives -1 when it cannot tell the number of cores; parse_command_line turns anything
  // below 1 into one job.
  if (const auto refused = campaign::parse_command_line(
          argc, argv, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), &c)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  // A second table, for the usage text and cli::answer; parse_command_line builds and drops its
  // own. The entries hold pointers into c, so c has to outlive the table and stay where it is.
  const std::vector<cli::Option> table = campaign::option_table(&c);
  // A status here means that the command line has been fully answered and main ends with it; an
  // empty one means that there is something to run.
  if (const auto status = cli::answer(
          c.then, "binbot-campaign", [&] { return usage(table); }, table))
    return *status;
  // Has to come before the files are opened below: both opens truncate, and two outputs sharing
  // one file would overwrite each other.
  if (const auto refused =
          sim::same_file(kProgram, {{"--json", c.run.json_path}, {"--trace", c.run.trace_path}})) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  // Comes before the catalogue or the table is printed, because stdout_checked asks for the
  // outcome once they are out.
  sim::check_standard_output();
  sim::catch_stop_signals(/*pipe=*/true);  // for the loop that waits on the workers
  if (c.list_faults) {
    std::fputs(campaign::catalogue().c_str(), stdout);
    return stdout_checked(0);
  }
  // The outputs, before anything runs: one that cannot be opened ends it now.
  if (!c.run.json_path.empty() && !(c.run.json_file = std::fopen(c.run.json_path.c_str(), "w")))
    return cannot_write(c.run.json_path);
  // Kept as a bare descriptor, unlike the JSON report: run_job takes the trace as a descriptor,
  // duplicates it to a fixed number and only there makes a stream of it.
  if (!c.run.trace_path.empty() &&
      (c.run.trace_fd =
           open(c.run.trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
    return cannot_write(c.run.trace_path);
  // Stopped by a signal: 128 + its number, as a shell tells it.
  return sim::stop_status(stdout_checked(campaign::run(c.run)));
}
