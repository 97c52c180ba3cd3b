/* faults.h -- a scenario's faults put into the simulated world. */
#ifndef BINBOT_CAMPAIGN_FAULTS_H
#define BINBOT_CAMPAIGN_FAULTS_H

#include <functional>
#include <vector>

#include "campaign/scenario.h"
#include "sim/world/world.h"

namespace campaign {

using VisitHook = std::function<void(sim::World&, int visit)>;

// What has to be known before the world is made (the bin).
void configure(sim::Config& cfg, const Scenario& s);
// Everything else: events on the world's clock, scripted sensors, and hooks
// run when a collection call or a return to the route begins.
void schedule(sim::World& w, const Scenario& s, std::vector<VisitHook>& on_collection,
              std::vector<VisitHook>& on_return);

}  // namespace campaign

#endif
