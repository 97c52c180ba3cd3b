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
#include <vector>

#include "collect/notify.h"
#include "common/robot.h"
#include "sim/controller.h"
#include "sim/narrate.h"
#include "sim/pictures.h"
#include "sim/quit_watch.h"
#include "sim/sensors.h"
#include "sim/world.h"

namespace {

// An obstacle that stands in the room for a while (a person in the way).
struct TimedObstacle {
  sim::Obstacle o;
  // Seconds of virtual time. A negative until_s means the obstacle stays to the end of the run.
  double from_s = 0, until_s = -1;
};

struct Options {
  sim::Config cfg;
  // Kept here while the options are read, because obstacles can be placed only once the world has
  // been built.
  std::vector<TimedObstacle> obstacles;
  std::string trace_path;
  std::string config_path;
  sim::PictureFiles pictures;
  int visits = 3;
};

void usage(std::FILE* out) {
  std::fputs(
      "usage: binbot-sim [options]\n"
      "\n"
      "Runs the binbot behaviour routines against a simulated robot in a room\n"
      "with a red target, on a virtual clock. stdout: the routines' log;\n"
      "stderr: what the simulated robot does and sees.\n"
      "\n"
      "  --seed N          world, start pose and clock seed (default 1);\n"
      "                    the same seed gives the same run\n"
      "  --realtime [F]    pace the virtual clock against the wall clock,\n"
      "                    F virtual seconds per second (default 1)\n"
      "  --trace FILE      write every service call, with its virtual time\n"
      "  --config FILE     notification settings (key = value lines) for\n"
      "                    what the environment leaves unset\n"
      "  --camera MODE     geometric: reports computed from the geometry;\n"
      "                    rendered (default): frames drawn and searched for red\n"
      "  --visits N        visits to a target before the run ends (default 3)\n"
      "  --visitors LIST   what the person does at each stop, in turn, e.g.\n"
      "                    drop,foot,nobody: drop (the default), held (holds\n"
      "                    the lid open), nobody, foot, breakoff\n"
      "  --wait S          waiting time at a target in seconds (default 20)\n"
      "  --obstacle X,Y,R[,FROM,UNTIL]\n"
      "                    a round obstacle of radius R cm at X,Y cm, from FROM\n"
      "                    to UNTIL s of virtual time (default: all the run);\n"
      "                    may be given more than once\n"
      "  --svg FILE        write a top-down drawing of the run (SVG)\n"
      "  --html FILE       write a page that replays the run (one file)\n"
      "  --quiet           no simulator lines on stderr but the summary\n"
      "  --help            this text\n",
      out);
}

// Accepts a string only if the whole of it is one number: "12" passes, "12x" and "" do not. On
// failure *out keeps its old value, so callers can set a default first.
bool parse_number(const char* s, double* out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  const double v = std::strtod(s, &end);
  if (errno || *end) return false;
  *out = v;
  return true;
}

// "X,Y,R" or "X,Y,R,FROM,UNTIL".
bool parse_obstacle(const char* s, TimedObstacle* out) {
  // The last two start as the defaults for the short form: there from time 0, and never leaving.
  double v[5] = {0, 0, 0, 0, -1};
  int n = 0;
  std::string rest = s;
  while (n < 5) {
    const std::size_t comma = rest.find(',');
    // Without a comma, find gives npos and substr takes all that is left, so the last field needs
    // no special case. An empty field, as in "10,,5", fails here.
    if (!parse_number(rest.substr(0, comma).c_str(), &v[n])) return false;
    ++n;
    if (comma == std::string::npos) break;
    rest.erase(0, comma + 1);
  }
  // Three or five values, never four: a FROM needs its UNTIL. "100,50,20,5,30" stands from 5 s to
  // 30 s; "100,50,20,5,5" is refused because the stay would have no length.
  if ((n != 3 && n != 5) || v[2] <= 0 || v[3] < 0 || (n == 5 && v[4] <= v[3])) return false;
  out->o = sim::Obstacle{v[0], v[1], v[2]};
  out->from_s = v[3];
  out->until_s = n == 5 ? v[4] : -1;
  return true;
}

bool parse_camera(const char* s, sim::CameraMode* out) {
  if (std::strcmp(s, "geometric") == 0) *out = sim::CameraMode::geometric;
  else if (std::strcmp(s, "rendered") == 0) *out = sim::CameraMode::rendered;
  else return false;
  return true;
}

// Returns 0 to go on or 2, the exit code for a bad command line. Most options check their value
// inside the condition, so a missing or bad one falls through to the last branch and is reported
// there with the usage text.
int parse(int argc, char** argv, Options* o) {
  // The program's own defaults, set before the loop so that options can override them.
  o->cfg.narrate = true;
  o->cfg.trace = false;
  o->cfg.camera_mode = sim::CameraMode::rendered;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    double v = 0;
    if (a == "--help" || a == "-h") {
      usage(stdout);
      std::exit(0);
    } else if (a == "--seed" && i + 1 < argc && parse_number(argv[i + 1], &v) && v >= 0) {
      o->cfg.seed = static_cast<std::uint64_t>(v);
      ++i;
    } else if (a == "--realtime") {
      // The factor is optional, so 1 is set first and the next argument is taken only if it is a
      // number: in "--realtime --quiet" the second word remains an option.
      o->cfg.realtime = 1.0;
      if (i + 1 < argc && parse_number(argv[i + 1], &v)) {
        // A number of 0 or less is reported here; left unread, it would come up next as an unknown
        // option.
        if (v <= 0) {
          std::fprintf(stderr, "binbot-sim: --realtime needs a factor above 0\n");
          return 2;
        }
        o->cfg.realtime = v;
        ++i;
      }
    } else if (a == "--trace" && i + 1 < argc) {
      o->trace_path = argv[++i];
    } else if (a == "--svg" && i + 1 < argc) {
      o->pictures.svg = argv[++i];
    } else if (a == "--html" && i + 1 < argc) {
      o->pictures.html = argv[++i];
    } else if (a == "--config" && i + 1 < argc) {
      o->config_path = argv[++i];
    } else if (a == "--camera" && i + 1 < argc && parse_camera(argv[i + 1], &o->cfg.camera_mode)) {
      // The condition has already stored the mode, so only the value has to be stepped over. The
      // visitors list works the same way.
      ++i;
    } else if (a == "--visits" && i + 1 < argc && parse_number(argv[i + 1], &v) && v >= 1) {
      // The fraction is cut off, so 2.7 gives 2; the test for at least 1 keeps the result from
      // becoming 0.
      o->visits = static_cast<int>(v);
      ++i;
    } else if (a == "--visitors" && i + 1 < argc &&
               sim::parse_visitors(argv[i + 1], &o->cfg.visit.visitors)) {
      ++i;
    } else if (a == "--wait" && i + 1 < argc && parse_number(argv[i + 1], &v) && v > 0) {
      o->cfg.visit.wait_time_s = v;
      ++i;
    } else if (a == "--obstacle" && i + 1 < argc) {
      TimedObstacle t;
      // A malformed obstacle gets its own message, since the general one would not tell which
      // forms are accepted.
      if (!parse_obstacle(argv[++i], &t)) {
        std::fprintf(stderr, "binbot-sim: --obstacle wants X,Y,R or X,Y,R,FROM,UNTIL (R > 0)\n");
        return 2;
      }
      o->obstacles.push_back(t);
    } else if (a == "--quiet") {
      o->cfg.narrate = false;
    } else {
      std::fprintf(stderr, "binbot-sim: unknown or incomplete option '%s'\n", a.c_str());
      usage(stderr);
      return 2;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  if (int rc = parse(argc, argv, &opt)) return rc;
  // The settings are loaded before the world is built, so a file that cannot be used ends the
  // program before anything runs.
  if (!opt.config_path.empty() && notify_load_config(opt.config_path.c_str()) != 0) return 1;
  // Past the list given, the person comes and drops the rubbish in.
  opt.cfg.visit.visitors.resize(static_cast<std::size_t>(opt.visits), sim::Visitor::kDrop);
  // The epoch moves with the seed, so the patrol's own draws differ too.
  opt.cfg.epoch += static_cast<std::int64_t>(opt.cfg.seed % 100000) * 86400;

  sim::World& w = sim::reset(opt.cfg);
  std::FILE* trace_file = nullptr;
  // Opened before the run, so a path that cannot be written is reported at once and not after the
  // visits.
  if (!opt.trace_path.empty()) {
    trace_file = std::fopen(opt.trace_path.c_str(), "w");
    if (!trace_file) {
      std::fprintf(stderr, "binbot-sim: cannot write %s: %s\n", opt.trace_path.c_str(), std::strerror(errno));
      return 1;
    }
    // The trace writes to this file during the run, so it must stay open until run_visits has
    // returned.
    w.trace().stream_to(trace_file);
  }
  // In a paced run each log line should appear as it happens, even when stdout goes to a pipe or a
  // file, where it would normally be held back in blocks.
  if (opt.cfg.realtime > 0) setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!sim::pictures_begin(w, opt.pictures) || !sim::pose_dump_begin(w)) return 1;

  // The options give seconds and the world counts microseconds: 12.5 becomes 12500000. A negative
  // end is passed on as exactly -1.
  for (const TimedObstacle& t : opt.obstacles)
    sim::place_obstacle(w, t.o, static_cast<std::int64_t>(t.from_s * 1e6),
                        t.until_s < 0 ? -1 : static_cast<std::int64_t>(t.until_s * 1e6));

  // front() needs at least one target in the world; the line below reports its position.
  const sim::Target& t = w.targets().front();
  sim::narrate(w, "seed %llu: room %.0f x %.0f cm, red target at %.0f,%.0f",
               static_cast<unsigned long long>(opt.cfg.seed), opt.cfg.width, opt.cfg.height, t.x, t.y);

  sim::start_quit_watch(w);
  const sim::Summary summary = sim::run_visits(w, opt.visits);

  // The routines' log is pushed out before the summary goes to stderr, so the two appear in order
  // when both go to one terminal.
  std::fflush(stdout);
  // The result is kept and not acted on yet: if the pictures fail, the summary is still printed
  // and the trace closed, and only the exit code becomes 1.
  const bool pictures_ok = sim::pictures_end(w);
  sim::print_summary(summary, stderr);
  if (trace_file) std::fclose(trace_file);
  return pictures_ok ? 0 : 1;
}
