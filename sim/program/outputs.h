/* outputs.h -- what our programs write, checked: no two outputs (or an
 * output and a file the program reads) naming one file, standard output's
 * write errors kept with their reason, and the one line that reports a
 * failed output.
 *
 * A write that fails mid-run (a full disk, a closed pipe) loses the bytes
 * and, in stdio, the reason: standard output therefore goes through a
 * stream of the program's own over descriptor 1, which keeps the first
 * error. SIGPIPE is ignored, so that a closed pipe is such an error (EPIPE)
 * rather than the program's end. */
#ifndef BINBOT_SIM_OUTPUTS_H
#define BINBOT_SIM_OUTPUTS_H

#include <optional>
#include <string>
#include <vector>

namespace sim {

// A file named on the command line (or in the environment): how it was
// named ("--trace", "BINBOT_SIM_TRACE") and its path.
struct NamedFile {
  std::string option;
  std::string path;
};

// The refusal line when two of `outputs`, or one of them and one of
// `inputs`, name the same regular file, standard output counted among the
// outputs when it is one; nullopt otherwise. A file that exists is compared
// by device and inode, one that does not yet by its folder's real path and
// its name. Anything but a regular file (/dev/null, a FIFO, a terminal) may
// be named any number of times.
std::optional<std::string> same_file(const std::string& program,
                                     const std::vector<NamedFile>& outputs,
                                     const std::vector<NamedFile>& inputs = {});

// Before anything else of the program: descriptors 0, 1 and 2 that are
// closed are opened on /dev/null, so that no file the program opens later
// takes their place (a closed standard output is a write error, EBADF);
// SIGPIPE ignored; stdout put through the checked stream, line-buffered on
// a terminal as stdio would have it.
void check_standard_output();

// 0, or the first error of a write to standard output (its errno), the
// final flush included.
int standard_output_error();

// The line for an output that could not be written whole, on stderr:
// "binbot-sim: standard output could not be written: No space left on
// device", "binbot-sim: the trace could not be written to t.trace: ...".
void report_output_error(const std::string& program, const std::string& what,
                         const std::string& path, int error);
// The line for an output that could not be opened (errno says why):
// "binbot-sim: cannot write t.trace: Permission denied".
void report_cannot_open(const std::string& program, const std::string& path);

}  // namespace sim

#endif
