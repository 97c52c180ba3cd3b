/* bin.cpp -- the bin's infrared sensor: its beam runs just under the lid, so
 * it is broken once the rubbish reaches the top. */
#include "sim/world/world.h"

namespace sim {

// Fill levels are sums of item sizes: allow for the rounding of the sum.
bool bin_full(const World& w) { return w.bin().fill >= 1.0 - 1e-9; }

}  // namespace sim
