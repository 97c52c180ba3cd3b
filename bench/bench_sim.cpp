/* bench_sim.cpp -- how much faster than real time the simulated controller
 * runs the routines: virtual seconds per wall second (the benchmarks run on
 * real time, so the rates are per wall second), for a patrol and for whole
 * visits, in worlds of varying seeds, with either camera mode. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "bench/console_colour.h"
#include "common/robot.h"
#include "search/routine_search.h"
#include "sim/controller/controller.h"
#include "sim/controller/run_defaults.h"
#include "sim/trace/trace.h"
#include "sim/world/world.h"

namespace {

sim::World& fresh_world(std::uint64_t seed, sim::CameraMode mode) {
  sim::Config cfg;
  cfg.seed = seed;
  cfg.camera_mode = mode;
  cfg.trace = false;  // as binbot-sim runs: count only
  sim::date_by_seed(cfg);
  state = 1;
  quit_flag = 0;
  return sim::reset(cfg);
}

// Arg 0: geometric cameras; 1: rendered frames searched with color_binarize.
void BM_Patrol(benchmark::State& st) {
  const auto mode = st.range(0) ? sim::CameraMode::kRendered : sim::CameraMode::kGeometric;
  std::uint64_t seed = 1;
  double virtual_s = 0;
  for (auto _ : st) {
    sim::World& w = fresh_world(seed++, mode);
    routine_search();
    virtual_s += w.now_s();
  }
  st.counters["virtual_s_per_s"] = benchmark::Counter(virtual_s, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Patrol)
    ->ArgName("rendered")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A world for whole visits as binbot-sim runs them (a real camera's noise
// and a real drive's errors on, nothing kept in memory), a person at each.
sim::World& visits_world(std::uint64_t seed, sim::CameraMode mode, int visits) {
  sim::Config cfg;
  cfg.seed = seed;
  cfg.camera_mode = mode;
  cfg.trace = false;
  sim::real_sensing(cfg);
  sim::date_by_seed(cfg);
  cfg.visit.visitors.assign(static_cast<std::size_t>(visits), sim::Visitor::kDrop);
  state = 1;
  quit_flag = 0;
  battery_flag = 0;
  return sim::reset(cfg);
}

// Whole visits: patrol, approach, the person, the lid, the return.
// Args: camera mode (0 geometric, 1 rendered), visits per run. Reports the
// pace against the wall clock and the CPU, the cost of one visit, the
// frames searched for red per virtual second, and the share of visits
// that lost their target.
void BM_Visits(benchmark::State& st) {
  const auto mode = st.range(0) ? sim::CameraMode::kRendered : sim::CameraMode::kGeometric;
  const int visits = static_cast<int>(st.range(1));
  std::uint64_t seed = 1;
  double virtual_s = 0, done = 0, lost = 0, searched = 0, reused = 0;
  for (auto _ : st) {
    sim::World& w = visits_world(seed++, mode, visits);
    const sim::Summary s = sim::run_visits(w, visits);
    virtual_s += w.now_s();
    done += s.visits;
    lost += s.outcomes[static_cast<int>(sim::Outcome::kLost)];
    searched += static_cast<double>(w.camera_stats().searched);
    reused += static_cast<double>(w.camera_stats().reused);
  }
  st.counters["virtual_s_per_s"] = benchmark::Counter(virtual_s, benchmark::Counter::kIsRate);
  st.counters["visits_per_s"] = benchmark::Counter(done, benchmark::Counter::kIsRate);
  // Rendered frames in which red could be: searched anew, or the same
  // picture as the camera's last one (kept). The rest held no red to draw.
  st.counters["searched_per_virtual_s"] = searched / virtual_s;
  st.counters["kept_per_virtual_s"] = reused / virtual_s;
  st.counters["lost_share"] = lost / done;
}
// Real time: the pace is virtual seconds per wall second, and so is the cost
// of a visit (its inverse); compare 10 and 1000 visits side by side.
BENCHMARK(BM_Visits)
    ->ArgNames({"rendered", "visits"})
    ->Args({0, 10})
    ->Args({0, 1000})
    ->Args({1, 10})
    ->Args({1, 1000})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What --trace costs: each iteration runs one seed's visits twice, as
// binbot-sim runs them, once with its calls written to a file and once
// without, in turn (which goes first alternates), so that the ratio of the
// two is measured side by side on a busy machine rather than from two
// benchmarks run seconds apart. Arg: camera mode (0 geometric, 1 rendered).
void BM_Trace(benchmark::State& st) {
  constexpr int kVisits = 30;
  const auto mode = st.range(0) ? sim::CameraMode::kRendered : sim::CameraMode::kGeometric;
  std::uint64_t seed = 1;
  double plain_s = 0, traced_s = 0, virtual_s = 0, bytes = 0;
  const auto run = [&](bool traced) {
    sim::World& w = visits_world(seed, mode, kVisits);
    std::FILE* f = traced ? std::tmpfile() : nullptr;
    const auto start = std::chrono::steady_clock::now();
    if (f) w.trace().stream_to(f);
    sim::run_visits(w, kVisits);
    if (f) {
      w.trace().flush();
      w.trace().stream_to(nullptr);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    (traced ? traced_s : plain_s) += took.count();
    if (f) {
      bytes += static_cast<double>(std::ftell(f));
      std::fclose(f);
      virtual_s += w.now_s();
    }
  };
  for (auto _ : st) {
    const bool traced_first = seed % 2 == 0;
    run(traced_first);
    run(!traced_first);
    ++seed;
  }
  st.counters["traced_per_untraced"] = traced_s / plain_s;
  st.counters["virtual_s_per_s"] = virtual_s / plain_s;
  st.counters["traced_virtual_s_per_s"] = virtual_s / traced_s;
  st.counters["trace_bytes_per_virtual_s"] = bytes / virtual_s;
}
BENCHMARK(BM_Trace)
    ->ArgName("rendered")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What a call that extends a fold costs the trace, alone and hot: the
// collection's waiting loop, recorded over and over through the trace as
// binbot-sim --trace does, but without a world around it. Each call still
// has its own site, as each service has. A floor for any traced run: the
// same check is made on every call of a long run.
void BM_FoldedCall(benchmark::State& st) {
  std::FILE* f = std::fopen("/dev/null", "w");
  if (!f) {
    st.SkipWithError("cannot open /dev/null");
    return;
  }
  sim::Trace trace;
  trace.set_enabled(false);
  trace.stream_to(f);
  double volts = 7.39764;
  int x = 190, y = 152, ratio = 136, distance = 199;
  std::int64_t t = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(volts);
    benchmark::DoNotOptimize(x);
    trace.record(t, "speak", {2});
    for (int half = 0; half < 2; ++half) {
      trace.record(t, "request_get_batt", {volts});
      trace.record(t, "circle_get_cg", {sim::d(x), sim::d(y), sim::d(ratio)});
      trace.record(t, "uss_get_f", {}, distance);
      trace.record(t, "usleep", {100});
      t += 100;
    }
  }
  trace.flush();
  trace.stream_to(nullptr);
  std::fclose(f);
  st.SetItemsProcessed(st.iterations() * 9);
  st.counters["s_per_call"] =
      benchmark::Counter(static_cast<double>(st.iterations() * 9),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FoldedCall);

}  // namespace

// The routines log on stdout: that goes to /dev/null, the report to stderr.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  benchmark::ConsoleReporter report(bench::console_options(STDERR_FILENO));
  report.SetOutputStream(&std::cerr);
  report.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  return 0;
}
