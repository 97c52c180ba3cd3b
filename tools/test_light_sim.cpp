/* test_light_sim.cpp -- the world of test_light_sim: the light test program
 * against the simulated sensor, in a bin whose lid a person opens and closes
 * on a schedule (shut at the start, open from 2 s to 4 s, again every 6 s).
 *
 * The world is made before main runs, so the program's own main runs
 * unchanged against it. Its virtual clock is paced against the wall clock,
 * one virtual second per second, unless the environment says otherwise:
 *   BINBOT_SIM_SPEED=F      F virtual seconds per second; 0: as fast as it goes
 *   BINBOT_SIM_SECONDS=T    end the program (status 0) at virtual time T s
 *   BINBOT_SIM_UNPLUG=A-B   the sensor is disconnected from A s to B s
 *   BINBOT_SIM_TRACE=FILE   write every bus and clock call with its virtual time
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim/program/narration.h"
#include "sim/program/outputs.h"
#include "sim/program/pacer.h"
#include "sim/program/stop_signals.h"
#include "sim/world/world.h"
#include "tools/light_sim_settings.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kLidFirstOpen = 2 * kSecond;
constexpr std::int64_t kLidOpenFor = 2 * kSecond;
constexpr std::int64_t kLidPeriod = 6 * kSecond;

std::int64_t to_us(double seconds) { return static_cast<std::int64_t>(seconds * 1e6 + 0.5); }

void open_lid(sim::World& w) {
  w.bin().lid_open = true;
  sim::tell(w, "lid opened: room light reaches the sensor");
  w.after(kLidOpenFor, [](sim::World& world) {
    world.bin().lid_open = false;
    sim::tell(world, "lid closed: dark inside the bin");
  });
  w.after(kLidPeriod, open_lid);
}

constexpr const char* kProgram = "test_light_sim";

// Straight out, with `status` or 1 if standard output lost anything: this
// runs in the middle of one of the world's waits, so the world must not be
// torn down under it.
[[noreturn]] void leave(int status) {
  if (const int error = sim::standard_output_error()) {
    sim::report_output_error(kProgram, "standard output", "", error);
    status = 1;
  }
  std::fflush(nullptr);
  std::_Exit(status);
}

[[noreturn]] void end_run(sim::World& w) {
  sim::tell(w, "end of the run");
  w.trace().flush();  // its last lines too, or the error and status 1
  leave(0);
}

// test_light's main ignores its arguments, as the light test program does;
// this one is ours and reads them before that main runs.
void read_command_line(int argc, char** argv) {
  cli::Then then = cli::Then::kRun;
  std::vector<cli::Option> table;
  cli::standard_options(&table, &then);
  if (const auto refused = cli::parse_args(kProgram, table, argc, argv)) {
    std::fprintf(stderr, "%s\n", refused->c_str());
    std::exit(2);
  }
  const auto usage = [&table] {
    LightSimSettings unused;
    return "usage: test_light_sim [options]\n"
           "\n"
           "The light test program against the simulated light sensor, in a bin whose lid\n"
           "a person opens and closes: shut at the start, open from 2 s to 4 s, again\n"
           "every 6 s. Like test_light it prints \"Lux: N\" for every reading and runs\n"
           "until it is stopped from outside (or BINBOT_SIM_SECONDS); the simulator's\n"
           "lines go to stderr.\n"
           "\n"
           "options:\n" +
           cli::help_text(table) +
           "\n"
           "environment:\n" +
           cli::help_text(light_sim_setting_table(&unused));
  };
  if (const auto status = cli::answer(then, kProgram, usage, table)) std::exit(*status);
}

// The world is made before test_light's main runs. glibc hands a program's
// constructors its arguments, as it does main.
[[gnu::constructor]] void make_lid_world(int argc, char** argv, char**) {
  read_command_line(argc, argv);
  {
    LightSimSettings settings;
    if (const auto refused =
            cli::parse_env(kProgram, light_sim_setting_table(&settings), std::getenv)) {
      std::fprintf(stderr, "%s\n", refused->c_str());
      std::exit(2);
    }
    sim::Config cfg;
    cfg.narrate = true;
    cfg.trace = false;  // an endless run keeps no calls in memory
    cfg.realtime = settings.speed;

    if (const auto refused =
            sim::same_file(kProgram, {{"BINBOT_SIM_TRACE", settings.trace_path}})) {
      std::fprintf(stderr, "%s\n", refused->c_str());
      std::exit(2);
    }
    sim::check_standard_output();
    sim::catch_stop_signals();
    sim::World& w = sim::reset(cfg);
    sim::narrate_on_stderr(w);
    sim::pace_in_real_time(w);
    // The run may never end by itself: a stop signal ends it at the wait it
    // comes in (the pace lets that wait go at once), and so does standard
    // output that cannot take the readings, at the wait after the write that
    // failed.
    w.observers().after_waits([](sim::World& world) {
      if (const char* signal = sim::stop_signal_name()) {
        sim::tell(world, "%s: the run ends", signal);
        world.trace().flush();
        leave(sim::stop_status(0));
      }
      if (sim::standard_output_error()) leave(1);
    });
    if (!settings.trace_path.empty()) {
      const char* path = settings.trace_path.c_str();
      std::FILE* f = std::fopen(path, "w");
      if (!f) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", kProgram, path, std::strerror(errno));
        std::exit(1);
      }
      w.trace().stream_to(f);  // closed by the process's end
      // The run may never end by itself: a trace that cannot be written ends
      // it at the first write that fails.
      w.trace().on_write_error = [path = settings.trace_path](int error) {
        sim::report_output_error(kProgram, "the trace", path, error);
        leave(1);
      };
    }
    if (settings.unplug_from_s >= 0) {
      w.at(to_us(settings.unplug_from_s), [](sim::World& world) {
        world.light_sensor().connected = false;
        sim::tell(world, "light sensor disconnected");
      });
      w.at(to_us(settings.unplug_to_s), [](sim::World& world) {
        world.light_sensor().connected = true;
        sim::tell(world, "light sensor connected again");
      });
    }
    w.at(kLidFirstOpen, open_lid);
    if (settings.stop_s >= 0) w.at(to_us(settings.stop_s), end_run);
    sim::tell(w, "lid shut; it opens at 2 s for 2 s, every 6 s");
  }
}

}  // namespace
