/* open_fds.h -- how many file descriptors this process holds open, for the
 * checks that a module releases what it opens: the tests' and the fault
 * campaign's. Header-only, so that the tests that stand alone, without the
 * simulator library, can use it too. */
#ifndef BINBOT_SIM_OPEN_FDS_H
#define BINBOT_SIM_OPEN_FDS_H

#include <dirent.h>

namespace sim {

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

}  // namespace sim

#endif
