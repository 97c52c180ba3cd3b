/* open_fds.h -- how many file descriptors the test process holds open, for
 * the tests that check a module releases what it opens. Header-only: the
 * tests that stand alone, without the simulator, use it too. */
#ifndef BINBOT_TESTS_TESTKIT_OPEN_FDS_H
#define BINBOT_TESTS_TESTKIT_OPEN_FDS_H

#include <dirent.h>

namespace testkit {

// Entries of /proc/self/fd (the directory's own descriptor and the dot
// entries included, the same on every call); -1 when it cannot be read.
inline int open_descriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  while (readdir(d)) ++n;
  closedir(d);
  return n;
}

}  // namespace testkit

#endif
