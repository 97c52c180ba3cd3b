/* bench_sim.cpp -- how much faster than real time the simulated controller
 * runs the routines: virtual seconds per wall second, for a patrol and for
 * whole visits, in worlds of varying seeds, with either camera mode. */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <iostream>

#include "common/robot.h"
#include "search/routine_search.h"
#include "sim/controller.h"
#include "sim/world.h"

namespace {

sim::World& fresh_world(std::uint64_t seed, sim::CameraMode mode) {
  sim::Config cfg;
  cfg.seed = seed;
  cfg.camera_mode = mode;
  cfg.trace = false;  // as binbot-sim runs: count only
  cfg.epoch += static_cast<std::int64_t>(seed) * 86400;
  state = 1;
  quit_flag = 0;
  return sim::reset(cfg);
}

// Arg 0: geometric cameras; 1: rendered frames searched with color_binarize.
void BM_Patrol(benchmark::State& st) {
  const auto mode = st.range(0) ? sim::CameraMode::rendered : sim::CameraMode::geometric;
  std::uint64_t seed = 1;
  double virtual_s = 0;
  for (auto _ : st) {
    sim::World& w = fresh_world(seed++, mode);
    routine_search();
    virtual_s += w.now_s();
  }
  st.counters["virtual_s_per_wall_s"] = benchmark::Counter(virtual_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Patrol)->ArgName("rendered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Three whole visits, as binbot-sim runs them: patrol, approach, the person,
// the lid, the return.
void BM_Visits(benchmark::State& st) {
  const auto mode = st.range(0) ? sim::CameraMode::rendered : sim::CameraMode::geometric;
  std::uint64_t seed = 1;
  double virtual_s = 0;
  for (auto _ : st) {
    sim::Config cfg;
    cfg.seed = seed;
    cfg.camera_mode = mode;
    cfg.trace = false;
    cfg.epoch += static_cast<std::int64_t>(seed++) * 86400;
    cfg.visit.visitors.assign(3, sim::Visitor::kDrop);
    sim::World& w = sim::reset(cfg);
    sim::run_visits(w, 3);
    virtual_s += w.now_s();
  }
  st.counters["virtual_s_per_wall_s"] = benchmark::Counter(virtual_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Visits)->ArgName("rendered")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// The routines log on stdout: that goes to /dev/null, the report to stderr.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  benchmark::ConsoleReporter report;
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  return 0;
}
