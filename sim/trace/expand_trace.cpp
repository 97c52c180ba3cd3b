/* expand_trace.cpp -- binbot-expand-trace: a trace of binbot-sim (or of the
 * campaign's or test_light_sim's) with every call on a line of its own, the
 * repeats that the file folds written out again. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "sim/trace/trace_file.h"

namespace {

// The caller picks stream and status together: help goes to standard output with 0, an unknown
// option to standard error with 2.
int usage(std::FILE* to, int status) {
  std::fprintf(to,
               "usage: binbot-expand-trace [FILE...]\n"
               "\n"
               "Writes the calls of each trace FILE (standard input when there is none, or\n"
               "for -) to standard output, one line each: a line that folds a loop's repeated\n"
               "calls (\"... the 9 calls above again 2499 times, ...\") becomes those calls'\n"
               "lines, with their times.\n");
  return status;
}

// Returns false once the failure has been reported under `name`, so that main can go on to the
// next input and still remember it.
bool expand(std::FILE* in, const char* name) {
  std::string error;
  const bool ok = sim::expand_trace(
      in,
      [](std::string_view line) {
        // Written by length, as a string_view need not end in a null byte. Results are not tested
        // here: stdout's error indicator stays set, and main looks at it once at the end.
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
      },
      &error);
  if (!ok) std::fprintf(stderr, "binbot-expand-trace: %s: %s\n", name, error.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;
  if (argc < 2) ok = expand(stdin, "standard input");
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "-h" || a == "--help") return usage(stdout, 0);
    if (a == "-") {
      // expand stands before `&& ok`: the other way round, one failed input would make the short
      // circuit skip all later ones.
      ok = expand(stdin, "standard input") && ok;
      continue;
    }
    // The size test also keeps a[0] from being read on an empty argument, which goes on to fopen
    // as a file name.
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "binbot-expand-trace: unknown option '%s'\n", argv[i]);
      return usage(stderr, 2);
    }
    std::FILE* in = std::fopen(argv[i], "r");
    if (!in) {
      std::fprintf(stderr, "binbot-expand-trace: cannot read %s: %s\n", argv[i],
                   std::strerror(errno));
      ok = false;
      continue;
    }
    ok = expand(in, argv[i]) && ok;
    std::fclose(in);
  }
  // The flush brings out errors of lines still buffered; ferror catches those of earlier writes,
  // even when this last flush succeeds.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "binbot-expand-trace: cannot write standard output: %s\n",
                 std::strerror(errno));
    return 1;
  }
  return ok ? 0 : 1;
}
