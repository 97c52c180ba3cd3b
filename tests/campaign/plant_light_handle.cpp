/* plant_light_handle.cpp -- a planted fault for the campaign's own test: one
 * light sensor handle of the collection, the run's first, is never closed.
 * Linked with --wrap=close into a campaign of its own; the campaign must
 * report a single leaked descriptor. */
#include <unistd.h>

#include "campaign/run.h"
#include "sim/world/world.h"

namespace {
bool leaked = false;  // each worker is a fresh fork: once per run
}

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  if (!leaked && campaign::in_worker_run() && sim::world().light_sensor().handles.count(fd)) {
    leaked = true;
    return 0;
  }
  return __real_close(fd);
}
