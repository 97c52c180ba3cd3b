/* bin.cpp -- the bin's infrared sensor: its beam runs just under the lid, so
 * it is broken once the rubbish reaches the top. */
#include "common/robot.h"
#include "sim/pictures/recording.h"
#include "sim/world/world.h"

namespace sim {

// Fill levels are sums of item sizes: allow for the rounding of the sum.
bool bin_full(const World& w) { return w.bin().fill >= 1.0 - 1e-9; }

}  // namespace sim

extern "C" void get_infrared(int* full) {
  sim::World& w = sim::world();
  const int v = sim::bin_full(w) || w.bin().infrared_stuck ? 1 : 0;
  *full = v;
  sim::VisitRecord& r = w.visit().record;
  if (r.infrared_reads++ == 0) {
    r.first_infrared = v;
    if (v && w.recording) w.recording->event(w, sim::EventKind::kBinFull, "the bin reads full");
  }
  w.trace().record(w.now_us(), "get_infrared", {static_cast<double>(v)});
}
