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

#include "sim/program/narration.h"
#include "sim/program/pacer.h"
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

[[noreturn]] void end_run(sim::World& w) {
  sim::tell(w, "end of the run");
  w.trace().flush();  // its last lines too, or the error and status 1
  // Straight out: this runs in the middle of one of the world's waits, so
  // the world must not be torn down under it.
  std::fflush(nullptr);
  std::_Exit(0);
}

struct LidWorld {
  LidWorld() {
    LightSimSettings settings;
    if (const auto refused =
            cli::parse_env("test_light_sim", light_sim_setting_table(&settings), std::getenv)) {
      std::fprintf(stderr, "%s\n", refused->c_str());
      std::exit(2);
    }
    sim::Config cfg;
    cfg.narrate = true;
    cfg.trace = false;  // an endless run keeps no calls in memory
    cfg.realtime = settings.speed;

    sim::World& w = sim::reset(cfg);
    sim::narrate_on_stderr(w);
    sim::pace_in_real_time(w);
    if (!settings.trace_path.empty()) {
      const char* path = settings.trace_path.c_str();
      std::FILE* f = std::fopen(path, "w");
      if (!f) {
        std::fprintf(stderr, "test_light_sim: cannot write %s: %s\n", path, std::strerror(errno));
        std::exit(2);
      }
      w.trace().stream_to(f);  // closed by the process's end
      // The run may never end by itself: a trace that cannot be written ends
      // it at the first write that fails.
      w.trace().on_write_error = [path = settings.trace_path](int error) {
        std::fflush(stdout);
        std::fprintf(stderr, "test_light_sim: the trace could not be written to %s: %s\n",
                     path.c_str(), std::strerror(error));
        std::_Exit(1);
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
};

const LidWorld lid_world;

}  // namespace
