/* console_colour.h -- the benchmarks' console tables in colour only on a
 * terminal, and never when NO_COLOR is set (to anything but the empty
 * string). A reporter the program makes itself takes no part in Google
 * Benchmark's own --benchmark_color choice: left at its defaults it colours
 * a file or a pipe too. */
#ifndef BINBOT_BENCH_CONSOLE_COLOUR_H
#define BINBOT_BENCH_CONSOLE_COLOUR_H

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

namespace bench {

// The output options of a ConsoleReporter that writes to descriptor fd.
inline benchmark::ConsoleReporter::OutputOptions console_options(int fd) {
  const char* no_color = std::getenv("NO_COLOR");
  const bool colour = isatty(fd) == 1 && !(no_color && *no_color);
  return colour ? benchmark::ConsoleReporter::OO_ColorTabular
                : benchmark::ConsoleReporter::OO_Tabular;
}

}  // namespace bench

#endif
