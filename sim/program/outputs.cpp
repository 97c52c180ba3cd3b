/* outputs.cpp -- the outputs' checks: file identities, and a stream over
 * descriptor 1 that keeps its first write error (glibc's fopencookie). */
#include "sim/program/outputs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

// Guards the program's outputs: it refuses names that would make two outputs, or an output and an
// input, share one file, and it remembers the first error on standard output.
// check_standard_output replaces stdout with a stream whose writes go through write_out, which
// records a failure in the shared stdout_error. standard_output_error flushes what is left and
// returns that error, so it belongs after the last line printed.
std::atomic<int> stdout_error{0};

// The exchange succeeds only while the stored value is 0, so the first error stays: a full disk is
// still the one reported if later writes fail differently.
void keep(int error) {
  int none = 0;
  stdout_error.compare_exchange_strong(none, error);
}

ssize_t write_out(void*, const char* buf, std::size_t size) {
  std::size_t done = 0;
  // write may take only part of the buffer, so the loop goes on from where it stopped. An
  // interrupted call took nothing and is simply repeated.
  while (done < size) {
    const ssize_t n = write(STDOUT_FILENO, buf + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      keep(n < 0 ? errno : EIO);
      errno = stdout_error.load();
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

// What a file is, to tell whether two names are one file.
struct Identity {
  bool regular = false;  // false: a device, a FIFO, ... (never the same)
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string where;  // a file yet to be made: its folder's real path and name
};

Identity identify(const std::string& path) {
  Identity id;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return id;
  }
  id.regular = true;  // it will be made as one
  const std::size_t slash = path.rfind('/');
  // The slash stays on the folder, so "/a" has the folder "/" and not an empty one. "a.svg" and
  // "./a.svg" both resolve to the current folder's real path and so compare equal.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  id.where = (realpath(folder.c_str(), real) ? std::string(real) : folder) + "/" + name;
  return id;
}

bool same(const Identity& a, const Identity& b) {
  // Devices and pipes never clash, so two outputs may both go to /dev/null.
  if (!a.regular || !b.regular || a.exists != b.exists) return false;
  return a.exists ? a.dev == b.dev && a.ino == b.ino : a.where == b.where;
}

}  // namespace

std::optional<std::string> same_file(const std::string& program,
                                     const std::vector<NamedFile>& outputs,
                                     const std::vector<NamedFile>& inputs) {
  struct Named {
    const NamedFile* file;
    Identity id;
  };
  std::vector<Named> out;
  const NamedFile standard_output{"standard output", ""};
  struct stat st {};
  // Standard output counts as an output when it is redirected to a regular file, so a --trace that
  // names that same file is refused.
  if (fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    Identity id;
    id.regular = id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    out.push_back({&standard_output, id});
  }
  const auto shown = [](const NamedFile& f) {
    return f.path.empty() ? f.option : f.option + " " + f.path;
  };
  // The output already named that f names too, if any.
  const auto clash = [&out](const NamedFile& f, Identity* id) -> const NamedFile* {
    *id = identify(f.path);
    for (const Named& o : out)
      if (same(o.id, *id)) return o.file;
    return nullptr;
  };
  for (const NamedFile& f : outputs) {
    if (f.path.empty()) continue;
    Identity id;
    if (const NamedFile* o = clash(f, &id))
      return program + ": " + shown(*o) + " and " + shown(f) +
             " name the same file; each output needs one of its own";
    out.push_back({&f, id});
  }
  // Inputs are compared with the outputs but not added to them, so two inputs may name the same
  // file.
  for (const NamedFile& f : inputs) {
    Identity id;
    if (const NamedFile* o = f.path.empty() ? nullptr : clash(f, &id))
      return program + ": " + shown(*o) + " would write over " + shown(f) + ", which it reads";
  }
  return std::nullopt;
}

void check_standard_output() {
  // Fills closed descriptors from 0 upwards; otherwise a file opened later could get number 1 or 2
  // and receive the log or the messages. As open takes the lowest free number, it normally lands
  // on fd itself.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
    // Writes to /dev/null would succeed, so the closed output is recorded here to be reported at
    // the end.
    if (fd == STDOUT_FILENO) keep(EBADF);
  }
  // With the signal ignored, a reader that goes away shows up as a write error, and the program
  // lives on to report it.
  signal(SIGPIPE, SIG_IGN);
  cookie_io_functions_t io{};
  io.write = write_out;
  std::FILE* out = fopencookie(nullptr, "w", io);
  if (!out) return;  // stdio's own stdout, unchecked mid-run
  if (isatty(STDOUT_FILENO)) setvbuf(out, nullptr, _IOLBF, 0);
  // Text already buffered in the old stream goes out before anything written to the new one.
  std::fflush(stdout);
  stdout = out;
}

int standard_output_error() {
  // Lines still in the buffer have not met write_out yet, so their failure can first appear in
  // this flush.
  if (std::fflush(stdout) != 0 && stdout_error.load() == 0) keep(errno ? errno : EIO);
  return stdout_error.load();
}

void report_output_error(const std::string& program, const std::string& what,
                         const std::string& path, int error) {
  std::fprintf(stderr, "%s: %s could not be written%s%s: %s\n", program.c_str(), what.c_str(),
               path.empty() ? "" : " to ", path.c_str(), std::strerror(error));
}

// Reads errno, so it must be called straight after the failed open.
void report_cannot_open(const std::string& program, const std::string& path) {
  std::fprintf(stderr, "%s: cannot write %s: %s\n", program.c_str(), path.c_str(),
               std::strerror(errno));
}

}  // namespace sim
