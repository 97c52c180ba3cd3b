/* main.cpp -- binbot-sim: the behaviour routines driven by the simulated
 * robot controller in a seeded world.
 *
 * stdout carries only the routines' own log; everything the simulator says
 * goes to stderr. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "collect/notify_settings.h"
#include "common/robot.h"
#include "sim/controller/controller.h"
#include "sim/controller/run_defaults.h"
#include "sim/pictures/pictures.h"
#include "sim/program/narration.h"
#include "sim/program/options.h"
#include "sim/program/outputs.h"
#include "sim/program/pacer.h"
#include "sim/program/quit_watch.h"
#include "sim/program/stop_signals.h"
#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace {

constexpr const char* kProgram = "binbot-sim";

std::FILE* trace_file = nullptr;
std::string trace_path;

// Every end of a run comes here, at the last visit, at low battery or at the
// quit key in the middle of a routine: the routines' log out, the summary,
// then the pictures, the trace and standard output closed and checked. An
// output that could not be written whole is an error, one line each after
// the summary.
int finish(sim::World& w, const sim::Summary& s) {
  std::fflush(stdout);
  sim::print_summary(s, stderr);
  int status = sim::pictures_end(w, sim::quit_reason()) ? 0 : 1;
  if (trace_file) {
    w.trace().flush();
    int error = w.trace().write_error();
    w.trace().stream_to(nullptr);
    if (std::fclose(trace_file) != 0 && !error) error = errno;
    trace_file = nullptr;
    if (error) {
      sim::report_output_error(kProgram, "the trace", trace_path, error);
      status = 1;
    }
  }
  if (const int error = sim::standard_output_error()) {
    sim::report_output_error(kProgram, "standard output", "", error);
    status = 1;
  }
  // Nowhere left to say so.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) status = 1;
  // A run a signal stopped says so in its status, whatever else went wrong.
  return sim::stop_status(status);
}

}  // namespace

int main(int argc, char** argv) {
  sim::RunOptions opt;
  if (const auto refused = sim::parse_run_options(argc, argv, &opt)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  if (const auto status = cli::answer(
          opt.then, kProgram, [&] { return sim::run_usage(sim::run_option_table(&opt)); },
          sim::run_option_table(&opt)))
    return *status;
  if (const auto refused = sim::same_file(kProgram,
                                          {{"--trace", opt.trace_path},
                                           {"--svg", opt.svg_path},
                                           {"--html", opt.html_path},
                                           {"--audio", opt.audio_path}},
                                          {{"--config", opt.config_path}})) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  sim::check_standard_output();
  sim::catch_stop_signals();
  if (!opt.config_path.empty() && notify_load_config(opt.config_path.c_str()) != 0) return 1;
  // Past the list given, the person comes and drops the rubbish in.
  opt.cfg.visit.visitors.resize(static_cast<std::size_t>(opt.visits), sim::Visitor::kDrop);
  sim::date_by_seed(opt.cfg);

  sim::World& w = sim::reset(opt.cfg);
  sim::narrate_on_stderr(w);
  sim::pace_in_real_time(w);
  if (const auto refused = sim::obstacle_on_start(w.pose(), opt.obstacles)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    return 2;
  }
  if (!opt.trace_path.empty()) {
    trace_path = opt.trace_path;
    trace_file = std::fopen(opt.trace_path.c_str(), "w");
    if (!trace_file) {
      sim::report_cannot_open(kProgram, opt.trace_path);
      return 1;
    }
    w.trace().stream_to(trace_file);
  }
  if (opt.cfg.realtime > 0) setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!sim::pictures_begin(w, {opt.svg_path, opt.html_path, opt.audio_path}) ||
      !sim::pose_dump_begin(w))
    return 1;

  for (const sim::TimedObstacle& t : opt.obstacles)
    sim::place_obstacle(w, t.o, t.from_us, t.until_us);

  const sim::Target& t = w.targets().front();
  sim::tell(w, "seed %llu: room %.0f x %.0f cm, red target at %.0f,%.0f",
            static_cast<unsigned long long>(opt.cfg.seed), opt.cfg.width, opt.cfg.height, t.x, t.y);

  const sim::RunEnd end = [](sim::World& world) {
    std::exit(finish(world, sim::summary_so_far(world)));
  };
  sim::start_quit_watch(w, end);
  sim::LoopHooks hooks;
  hooks.end_in_wait = [&end](sim::World& world, const char* why) {
    sim::stop_run(world, why, end);
  };
  return finish(w, sim::run_visits(w, opt.visits, hooks));
}
