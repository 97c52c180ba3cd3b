/* run_defaults.h -- what makes a simulated run like a real one, in one
 * place for every program that runs the controller's loop: binbot-sim and
 * the campaign's worker. (A test world stays exact unless it asks.) */
#ifndef BINBOT_SIM_RUN_DEFAULTS_H
#define BINBOT_SIM_RUN_DEFAULTS_H

#include <cstdint>

#include "sim/world/world.h"

namespace sim {

// A real camera's noise and a real drive's errors (binbot-sim's --exact
// leaves them off).
inline void real_sensing(Config& cfg) {
  cfg.camera_noise.on = true;
  cfg.drive_error.on = true;
}

// The calendar moves with the seed, a day a seed over 100,000 days, so that
// the patrol's own draws (seeded with the time) differ from seed to seed
// too. Once per run, on the configured epoch.
inline void date_by_seed(Config& cfg) {
  cfg.epoch += static_cast<std::int64_t>(cfg.seed % 100000) * 86400;
}

}  // namespace sim

#endif
