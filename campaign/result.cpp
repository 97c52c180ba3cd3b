/* result.cpp -- the names of what a worker reports, and its report as the
 * lines it writes to the campaign. */
#include "campaign/result.h"

#include <sstream>

namespace campaign {

namespace {

// Names the invariants and held classes, and carries a Result between processes as text. serialize
// writes a keyword and its values on each line, with enums as integers, and parse_result reads
// them back by keyword. A field added to one has to be added to the other, since an unknown
// keyword makes the whole report invalid. The name tables are indexed by enum value and must keep
// the order of the enumerators.
const char* const kInvariantNames[kInvariants] = {
    "every routine returns 0",
    "the run ends within the budget",
    "no descriptor leaks after a visit",
    "one notification exactly when the send was reached",
    "the token in no output",
    "the robot stays in the room, clear of walls and obstacles",
    "a return ends back by dist_move and turned by cir_dir",
    "the drive ends stopped after quit or low battery",
    "the voice keeps up: one announcement waits at most",
    "stdout carries only the routines' lines",
    "the scenario replays byte for byte",
    "the worker ends normally",
};

// Held::kNone is 0 and shows as "-"; Held::kWaitQuiet is 3 and gives the wait for quiet sensors.
const char* const kHeldNames[kHeldClasses] = {
    "-",
    "back-off against a wall it cannot leave",
    "a person permanently in the way of the approach",
    "the wait for quiet ultrasonic sensors",
    "a bin that reads full and is never emptied",
};

}  // namespace

const char* invariant_name(Invariant i) { return kInvariantNames[static_cast<int>(i)]; }
const char* held_name(Held h) { return kHeldNames[static_cast<int>(h)]; }

std::string serialize(const Result& r) {
  std::ostringstream o;
  // seconds goes out with the stream's default six significant digits: 1234.5678 arrives as
  // 1234.57.
  o << "job " << r.job << "\nend " << static_cast<int>(r.end) << "\nheld "
    << static_cast<int>(r.held) << "\nhash " << r.stdout_hash << ' ' << r.trace_hash << "\nsends "
    << r.sends << ' ' << r.sends_after_quit << "\nreturns " << r.returns_checked << "\nseconds "
    << r.seconds << "\ntrace_error " << r.trace_error << "\noutcomes";
  for (int n : r.outcomes) o << ' ' << n;
  o << '\n';
  for (const Violation& v : r.violations) {
    // Works on a copy with its newlines turned into spaces: the reader takes a detail up to the
    // line's end and would read a second line as a keyword.
    std::string d = v.detail;
    for (char& c : d)
      if (c == '\n') c = ' ';
    o << "violation " << static_cast<int>(v.invariant) << ' ' << d << '\n';
  }
  return o.str();
}

bool parse_result(const std::string& text, Result* r) {
  std::istringstream in(text);
  std::string key;
  bool have_job = false;
  while (in >> key) {
    int k = 0;
    if (key == "job") {
      in >> r->job;
      // An empty report, as from a worker that died before writing, has no job line and is refused
      // by this mark.
      have_job = true;
    } else if (key == "end") {
      in >> k;
      r->end = static_cast<End>(k);
    } else if (key == "held") {
      in >> k;
      r->held = static_cast<Held>(k);
    } else if (key == "hash") {
      in >> r->stdout_hash >> r->trace_hash;
    } else if (key == "sends") {
      in >> r->sends >> r->sends_after_quit;
    } else if (key == "returns") {
      in >> r->returns_checked;
    } else if (key == "seconds") {
      in >> r->seconds;
    } else if (key == "trace_error") {
      in >> r->trace_error;
    } else if (key == "outcomes") {
      // No count is sent; both sides rely on the array's fixed size.
      for (int& n : r->outcomes) in >> n;
    } else if (key == "violation") {
      in >> k;
      std::string d;
      std::getline(in, d);
      // Reading k stops before the separating space, so getline picks it up. Just that one is
      // dropped, and further leading spaces stay part of the detail.
      if (!d.empty() && d[0] == ' ') d.erase(0, 1);
      r->violations.push_back({static_cast<Invariant>(k), d});
    } else {
      return false;
    }
  }
  return have_job && !in.bad();
}

}  // namespace campaign
