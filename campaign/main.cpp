/* main.cpp -- binbot-campaign: the routines through thousands of seeded
 * scenarios with faults, every invariant checked, every failure one command
 * away. */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "campaign/campaign.h"
#include "campaign/scenario.h"

namespace {

void usage(std::FILE* out) {
  std::fprintf(
      out,
      "usage: binbot-campaign --scenarios N [--first K] [--jobs J] [--json FILE]\n"
      "                       [--stop-on-violation]\n"
      "       binbot-campaign --replay K [--trace FILE]\n"
      "       binbot-campaign --list-faults\n"
      "\n"
      "Runs the behaviour routines against the simulator through scenarios K .. K+N-1\n"
      "(K defaults to 1), each in a worker process of its own, J at a time (default:\n"
      "the number of cores). A scenario is a number: it gives the world's seed, 1 to 5\n"
      "visits (rendered cameras on every tenth scenario, geometric otherwise) and a\n"
      "draw of faults from the catalogue below. Every run has a budget of %.0f s of\n"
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
      "\n"
      "  --scenarios N   how many scenarios\n"
      "  --first K       the first scenario's number (default 1)\n"
      "  --jobs J        worker processes at a time\n"
      "  --json FILE     the report as JSON as well\n"
      "  --stop-on-violation  start no new scenario once one has shown a violation\n"
      "                  (the report covers the scenarios run)\n"
      "  --replay K      scenario K alone, with the simulator's narration on stderr and\n"
      "                  the routines' log on stdout\n"
      "  --trace FILE    with --replay: every service call, as binbot-sim --trace writes it\n"
      "  --list-faults   the fault catalogue\n"
      "\n"
      "The last line of stdout reads \"campaign: N scenarios, V invariant violations\";\n"
      "the exit status is 1 when V > 0, 2 on bad usage.\n"
      "\n"
      "Faults (probability per scenario):\n%s",
      campaign::kBudgetS, campaign::catalogue().c_str());
}

bool parse_count(const char* s, std::uint64_t lo, std::uint64_t hi, std::uint64_t* out) {
  if (!s || !*s || *s == '-' || *s == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

int bad(const char* option, const char* value, const char* range) {
  std::fprintf(stderr, "binbot-campaign: %s '%s': %s\n", option, value ? value : "", range);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  campaign::Options o;
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  o.jobs = cores > 0 ? static_cast<int>(cores) : 1;
  bool have_count = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    std::uint64_t n = 0;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      return 0;
    } else if (a == "--list-faults") {
      std::fputs(campaign::catalogue().c_str(), stdout);
      return 0;
    } else if (a == "--scenarios") {
      if (!parse_count(v, 1, 10000000, &n))
        return bad("--scenarios", v, "a whole number from 1 to 10000000");
      o.count = n;
      have_count = true;
      ++i;
    } else if (a == "--first") {
      if (!parse_count(v, 1, 1000000000000ull, &n))
        return bad("--first", v, "a whole number from 1 to 10^12");
      o.first = n;
      ++i;
    } else if (a == "--jobs") {
      if (!parse_count(v, 1, 256, &n)) return bad("--jobs", v, "a whole number from 1 to 256");
      o.jobs = static_cast<int>(n);
      ++i;
    } else if (a == "--stop-on-violation") {
      o.stop_on_violation = true;
    } else if (a == "--json") {
      if (!v) return bad("--json", v, "a file name");
      o.json_path = v;
      ++i;
    } else if (a == "--replay") {
      if (!parse_count(v, 1, 1000000000000ull, &n))
        return bad("--replay", v, "a scenario number from 1 to 10^12");
      o.replay = true;
      o.first = n;
      o.count = 1;
      have_count = true;
      ++i;
    } else if (a == "--trace") {
      if (!v) return bad("--trace", v, "a file name");
      o.trace_path = v;
      ++i;
    } else {
      std::fprintf(stderr, "binbot-campaign: unknown option '%s'\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  if (!have_count) {
    usage(stderr);
    return 2;
  }
  if (!o.trace_path.empty() && !o.replay)
    return bad("--trace", o.trace_path.c_str(), "only with --replay");
  if (o.replay && o.jobs > 2) o.jobs = 2;
  return campaign::run(o);
}
