/* expand_trace.cpp -- binbot-expand-trace: a trace of binbot-sim (or of the
 * campaign's or test_light_sim's) with every call on a line of its own, the
 * repeats that the file folds written out again. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "sim/program/cli.h"
#include "sim/program/outputs.h"
#include "sim/trace/trace_file.h"

namespace {

// Writes traces back out with one line per call, the folded repeats included. Arguments become
// options and file names, then each input stream goes through expand, which prints the lines that
// sim::expand_trace hands back. Standard output is set up before anything is printed and asked for
// its error after the last input, so a failed write is reported once, at the end. The status is 2
// for refused arguments, and 1 if an input could not be opened or expanded or the output failed.
constexpr const char* kProgram = "binbot-expand-trace";

std::string usage(const std::vector<cli::Option>& table) {
  return "usage: binbot-expand-trace [options] [FILE...]\n"
         "\n"
         "Writes the calls of each trace FILE (standard input when there is none, or\n"
         "for -) to standard output, one line each: a line that folds a loop's repeated\n"
         "calls (\"... the 9 calls above again 2499 times, ...\") becomes those calls'\n"
         "lines, with their times. After --, every argument is a FILE.\n"
         "\n" +
         cli::help_text(table);
}

bool expand(std::FILE* in, const char* name) {
  std::string error;
  const bool ok = sim::expand_trace(
      in,
      [](std::string_view line) {
        // A string_view need not end in a null character, so the line goes out by its length and
        // the newline is added separately.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      },
      &error);
  if (!ok) std::fprintf(stderr, "binbot-expand-trace: %s: %s\n", name, error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  sim::check_standard_output();
  cli::Then then = cli::Then::kRun;
  std::vector<cli::Option> table;
  cli::standard_options(&table, &then);
  std::vector<std::string> files;
  if (const auto refused = cli::parse_args(kProgram, table, argc, argv, &files)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  if (const auto status = cli::answer(
          then, kProgram, [&] { return usage(table); }, table, "file"))
    return *status;
  bool ok = true;
  if (files.empty()) ok = expand(stdin, "standard input");
  for (const std::string& file : files) {
    if (file == "-") {
      // expand stands left of && so that it runs even after an earlier failure: if the first input
      // fails and the second is good, the second is still written out and the status stays 1.
      ok = expand(stdin, "standard input") && ok;
      // Goes past the fclose below, which is for streams opened here.
      continue;
    }
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (!in) {
      std::fprintf(stderr, "binbot-expand-trace: cannot read %s: %s\n", file.c_str(),
                   std::strerror(errno));
      ok = false;
      continue;
    }
    ok = expand(in, file.c_str()) && ok;
    std::fclose(in);
  }
  if (const int error = sim::standard_output_error()) {
    sim::report_output_error(kProgram, "standard output", "", error);
    return 1;
  }
  return ok ? 0 : 1;
}
