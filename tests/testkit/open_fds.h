/* open_fds.h -- the test kit's name for the descriptor count (sim/program/open_fds.h),
 * for the tests that check a module releases what it opens. */
#ifndef BINBOT_TESTS_TESTKIT_OPEN_FDS_H
#define BINBOT_TESTS_TESTKIT_OPEN_FDS_H

#include "sim/program/open_fds.h"

namespace testkit {
using sim::open_descriptors;
}  // namespace testkit

#endif
