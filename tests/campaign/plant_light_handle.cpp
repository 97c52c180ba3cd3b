/* plant_light_handle.cpp -- a planted fault for the campaign's own test: the
 * collection's light sensor handle is never closed. Linked with
 * --wrap=close into a campaign of its own; the campaign must report it. */
#include <unistd.h>

#include "campaign/run.h"
#include "sim/world/world.h"

extern "C" int __real_close(int fd);
extern "C" int __wrap_close(int fd) {
  if (campaign::in_worker_run() && sim::world().light_sensor().handles.count(fd)) return 0;
  return __real_close(fd);
}
