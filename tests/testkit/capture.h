/* capture.h -- captures what is written to one file descriptor (stdout,
 * stderr, ...) into a file of its own, for the tests that check what a
 * module prints. Header-only: the tests that stand alone, without the
 * simulator, use it too.
 *
 * The descriptor itself is redirected, so output that bypasses stdio (a
 * child process, a raw write) is caught as well as printf's and fprintf's. */
#ifndef BINBOT_TESTS_TESTKIT_CAPTURE_H
#define BINBOT_TESTS_TESTKIT_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testkit {

class FdCapture {
 public:
  // Starts capturing fd at once.
  explicit FdCapture(int fd) : fd_(fd) { start(); }
  ~FdCapture() { stop(); }
  FdCapture(const FdCapture&) = delete;
  FdCapture& operator=(const FdCapture&) = delete;

  // Starts again after a stop; nothing while capturing already.
  void start() {
    if (saved_ >= 0) return;
    flush();
    char path[] = "/tmp/binbot-capture-XXXXXX";
    file_ = mkstemp(path);
    if (file_ < 0) std::abort();
    unlink(path);
    saved_ = dup(fd_);
    if (saved_ < 0 || dup2(file_, fd_) < 0) std::abort();
  }

  // What has been written since the last start, the capture going on (for a
  // test that watches another thread's output as it comes).
  std::string peek() const {
    if (saved_ < 0) return {};
    flush();
    std::string out;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(file_, buf, sizeof buf, at)) > 0; at += n)
      out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  // Ends the capture and gives what was written since the last start
  // (empty when not capturing).
  std::string stop() {
    if (saved_ < 0) return {};
    flush();
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
    std::string out;
    char buf[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<std::size_t>(n));
    close(file_);
    file_ = -1;
    return out;
  }

 private:
  // What stdio holds for the descriptor belongs on the side it was written.
  void flush() const {
    if (fd_ == STDOUT_FILENO) std::fflush(stdout);
    if (fd_ == STDERR_FILENO) std::fflush(stderr);
  }

  int fd_;
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace testkit

#endif
