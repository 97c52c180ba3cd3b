/* stderr_capture.h -- captures what is written to file descriptor 2 while it
 * lives, for the tests of the error lines of the I2C set-up. */
#ifndef BINBOT_TESTS_SENSORS_STDERR_CAPTURE_H
#define BINBOT_TESTS_SENSORS_STDERR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    std::FILE* f = std::tmpfile();
    if (!f) std::abort();
    file_ = f;
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() { stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture; what was written.
  std::string stop() {
    if (saved_ < 0) return text_;
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::rewind(file_);
    char buf[512];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) text_.append(buf, n);
    std::fclose(file_);
    return text_;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
  std::string text_;
};

#endif
