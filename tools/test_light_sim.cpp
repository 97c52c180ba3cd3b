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

#include "sim/narrate.h"
#include "sim/world.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kLidFirstOpen = 2 * kSecond;
constexpr std::int64_t kLidOpenFor = 2 * kSecond;
constexpr std::int64_t kLidPeriod = 6 * kSecond;

[[noreturn]] void bad_setting(const char* name, const char* value) {
  std::fprintf(stderr, "test_light_sim: %s=%s is not a valid setting\n", name, value);
  std::exit(2);
}

// A number of seconds >= 0 from the environment, or fallback when unset.
double seconds_setting(const char* name, double fallback) {
  const char* s = std::getenv(name);
  if (!s || !*s) return fallback;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (errno || *end || !(v >= 0)) bad_setting(name, s);
  return v;
}

std::int64_t to_us(double seconds) { return static_cast<std::int64_t>(seconds * 1e6 + 0.5); }

void open_lid(sim::World& w) {
  w.bin().lid_open = true;
  sim::narrate(w, "lid opened: room light reaches the sensor");
  w.after(kLidOpenFor, [](sim::World& world) {
    world.bin().lid_open = false;
    sim::narrate(world, "lid closed: dark inside the bin");
  });
  w.after(kLidPeriod, open_lid);
}

[[noreturn]] void end_run(sim::World& w) {
  sim::narrate(w, "end of the run");
  // Straight out: this runs in the middle of one of the world's waits, so
  // the world must not be torn down under it.
  std::fflush(nullptr);
  std::_Exit(0);
}

struct LidWorld {
  LidWorld() {
    sim::Config cfg;
    cfg.narrate = true;
    cfg.trace = false;  // an endless run keeps no calls in memory
    cfg.realtime = seconds_setting("BINBOT_SIM_SPEED", 1.0);
    const double stop_s = seconds_setting("BINBOT_SIM_SECONDS", -1.0);

    sim::World& w = sim::reset(cfg);
    if (const char* path = std::getenv("BINBOT_SIM_TRACE"); path && *path) {
      std::FILE* f = std::fopen(path, "w");
      if (!f) {
        std::fprintf(stderr, "test_light_sim: cannot write %s: %s\n", path, std::strerror(errno));
        std::exit(2);
      }
      w.trace().stream_to(f);  // closed by the process's end
    }
    if (const char* s = std::getenv("BINBOT_SIM_UNPLUG"); s && *s) {
      double from = 0, to = 0;
      int used = 0;
      if (std::sscanf(s, "%lf-%lf%n", &from, &to, &used) != 2 || s[used] || !(from >= 0) ||
          !(to >= from))
        bad_setting("BINBOT_SIM_UNPLUG", s);
      w.at(to_us(from), [](sim::World& world) {
        world.light_sensor().connected = false;
        sim::narrate(world, "light sensor disconnected");
      });
      w.at(to_us(to), [](sim::World& world) {
        world.light_sensor().connected = true;
        sim::narrate(world, "light sensor connected again");
      });
    }
    w.at(kLidFirstOpen, open_lid);
    if (stop_s >= 0) w.at(to_us(stop_s), end_run);
    sim::narrate(w, "lid shut; it opens at 2 s for 2 s, every 6 s");
  }
};

const LidWorld lid_world;

}  // namespace
