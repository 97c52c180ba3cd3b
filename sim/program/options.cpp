/* options.cpp -- binbot-sim's option table. */
#include "sim/program/options.h"

#include <cmath>
#include <cstdio>

#include "sim/controller/run_defaults.h"

namespace sim {

namespace {

// Generous bounds: a room a hundred metres across, eleven days of virtual
// time, a thousand times faster than the wall clock.
constexpr double kPlaceCm = 10000;
constexpr double kRadiusCm = 1000;
constexpr double kTimeS = 1000000;

// Seconds as the run's microseconds, the nearest whole one (9.001 s is
// 9001000 us, though its double times 1e6 lies just below).
std::int64_t to_us(double s) { return std::llround(s * 1e6); }

// Each field against its own range as written: 1000.00000000000001 is past a
// radius of 1000 although its double is not.
bool read_obstacle(const std::string& s, TimedObstacle* out) {
  std::vector<std::string> fields;
  // Splits at every comma and keeps empty fields: "1,2,3" gives three, while "1,2,3," gives four,
  // the last one empty, and is refused by the count below.
  for (std::size_t pos = 0;;) {
    const std::size_t comma = s.find(',', pos);
    fields.push_back(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  // Four fields would be a FROM without its UNTIL, so the times come as a pair or not at all.
  if (fields.size() != 3 && fields.size() != 5) return false;
  double x = 0, y = 0, r = 0;
  // The range for the radius includes 0, so a radius of 0 passes read_decimal and has to be turned
  // away by the extra test.
  if (!cli::read_decimal(fields[0], -kPlaceCm, kPlaceCm, &x) ||
      !cli::read_decimal(fields[1], -kPlaceCm, kPlaceCm, &y) ||
      !cli::read_decimal(fields[2], 0, kRadiusCm, &r) || !(r > 0))
    return false;
  // Filled in aside and copied to *out only once every check has passed, so a refused argument
  // leaves *out untouched. With three fields the times keep their defaults, 0 and -1, which stand
  // for the whole run.
  TimedObstacle t;
  t.o = Obstacle{x, y, r};
  if (fields.size() == 5) {
    double from = 0, until = 0;
    if (!cli::read_decimal(fields[3], 0, kTimeS, &from) ||
        !cli::read_decimal(fields[4], 0, kTimeS, &until))
      return false;
    // Both times are rounded before they are compared: FROM 1.0000001 and UNTIL 1.0000002 both
    // become 1000000 us, which leaves no time for the obstacle to stand, and the argument is
    // refused.
    t.from_us = to_us(from);
    t.until_us = to_us(until);
    // After FROM in the run's own time, not only as written.
    if (!(t.until_us > t.from_us)) return false;
  }
  *out = t;
  return true;
}

}  // namespace

// Begins with a fresh RunOptions, so nothing from earlier use of *o survives, the list of
// obstacles included.
void default_run_options(RunOptions* o) {
  *o = RunOptions{};
  o->cfg.narrate = true;
  o->cfg.trace = false;
  o->cfg.camera_mode = CameraMode::kRendered;
  real_sensing(o->cfg);  // unless --exact
}

// The entries keep pointers into *o, and their lambdas keep o itself, so *o must outlive the table
// and must not move while the table is in use.
std::vector<cli::Option> run_option_table(RunOptions* o) {
  std::vector<cli::Option> t;
  t.push_back(cli::seed("--seed", "N",
                        "world, start pose and clock seed (default 1);\n"
                        "the same seed gives the same run",
                        &o->cfg.seed));

  // The range starts at 0.1, so a pace of 0 cannot be asked for. main takes a value above 0 as the
  // sign of a paced run and then makes stdout line-buffered.
  cli::Option realtime = cli::decimal("--realtime", "F",
                                      "pace the virtual clock against the wall clock,\n"
                                      "F virtual seconds per second (default 1)",
                                      0.1, 1000, &o->cfg.realtime);
  realtime.absent = [o] { o->cfg.realtime = 1.0; };
  t.push_back(std::move(realtime));

  t.push_back(cli::text("--trace", "FILE",
                        "write every service call, with its virtual time\n"
                        "(a loop's repeats folded: binbot-expand-trace\n"
                        "writes them out)",
                        &o->trace_path));
  t.push_back(
      cli::text("--svg", "FILE", "write a top-down drawing of the run (SVG)", &o->svg_path));
  t.push_back(cli::text("--html", "FILE", "write one self-contained page that replays the run",
                        &o->html_path));
  t.push_back(cli::text("--audio", "FILE",
                        "write the run's announcements as they would sound\n"
                        "(WAV, espeak-ng), each at its virtual time; long\n"
                        "silences folded (the file's cue list says where);\n"
                        "with --html the page plays them too",
                        &o->audio_path));
  t.push_back(cli::text("--config", "FILE",
                        "notification settings (key = value lines) for\n"
                        "what the environment leaves unset",
                        &o->config_path));
  // The two names stand in the help text, in the refusal's text, in the lambda and in choices, and
  // a new mode has to be added to all four. An unknown name returns false before the mode is
  // touched.
  cli::Option camera = cli::custom("--camera", "MODE",
                                   "geometric: reports computed from the geometry;\n"
                                   "rendered (default): frames drawn and searched for red",
                                   "geometric or rendered", [o](const std::string& s) {
                                     if (s == "geometric")
                                       o->cfg.camera_mode = CameraMode::kGeometric;
                                     else if (s == "rendered")
                                       o->cfg.camera_mode = CameraMode::kRendered;
                                     else
                                       return false;
                                     return true;
                                   });
  camera.choices = {"geometric", "rendered"};
  t.push_back(std::move(camera));
  // main resizes the list of visitors to this count, so the upper bound also limits that list.
  // With 3 visits, a list of just "foot" becomes foot, drop, drop, and a list of five loses its
  // last two.
  t.push_back(cli::count("--visits", "N", "visits to a target before the run ends (default 3)", 1,
                         100000, &o->visits));
  t.push_back(
      cli::custom("--visitors", "LIST",
                  "what the person does at each stop, in turn, e.g.\n"
                  "drop,foot,nobody: drop (the default), held (holds\n"
                  "the lid open), nobody, foot, breakoff",
                  "names from drop, held, nobody, foot, breakoff, split by commas",
                  [o](const std::string& s) { return parse_visitors(s, &o->cfg.visit.visitors); }));
  t.push_back(cli::decimal("--wait", "S", "waiting time at a target in seconds (default 20)", 0.1,
                           86400, &o->cfg.visit.wait_time_s));
  t.push_back(cli::custom(
      "--obstacle", "X,Y,R[,FROM,UNTIL]",
      "a round obstacle of radius R cm at X,Y cm, from FROM\n"
      "to UNTIL s of virtual time (default: all the run);\n"
      "may be given more than once",
      "X,Y,R or X,Y,R,FROM,UNTIL; X and Y from -10000 to 10000 (cm), R above 0 up to 1000 (cm), "
      "FROM and UNTIL from 0 to 1000000 (s), UNTIL after FROM",
      [o](const std::string& s) {
        // Read into a local first, so that only an obstacle that passed the checks joins the list.
        // Each further --obstacle appends another.
        TimedObstacle ob;
        if (!read_obstacle(s, &ob)) return false;
        o->obstacles.push_back(ob);
        return true;
      }));
  t.push_back(cli::flag("--exact",
                        "cameras without noise and a drive without errors\n"
                        "(by default they have a real camera's and drive's)",
                        [o] {
                          // Undoes part of the defaults, which works because parse_run_options
                          // sets them before it reads any argument.
                          o->cfg.camera_noise.on = false;
                          o->cfg.drive_error.on = false;
                        }));
  t.push_back(cli::flag("--quiet", "no simulator lines on stderr but the summary",
                        [o] { o->cfg.narrate = false; }));
  // These write to o->then, which main hands to cli::answer before it opens an output or builds
  // the world.
  cli::standard_options(&t, &o->then);
  return t;
}

std::string run_usage(const std::vector<cli::Option>& table) {
  return "usage: binbot-sim [options]\n"
         "\n"
         "Runs the binbot behaviour routines against a simulated robot in a room\n"
         "with a red target, on a virtual clock. stdout: the routines' log;\n"
         "stderr: what the simulated robot does and sees.\n"
         "\n" +
         cli::help_text(table);
}

std::optional<std::string> parse_run_options(int argc, const char* const* argv, RunOptions* o) {
  // Has to come first: the options write over the defaults, and setting the defaults afterwards
  // would wipe out what argv asked for.
  default_run_options(o);
  return cli::parse_args("binbot-sim", run_option_table(o), argc, argv);
}

std::optional<std::string> obstacle_on_start(const Pose& start,
                                             const std::vector<TimedObstacle>& obstacles) {
  for (const TimedObstacle& t : obstacles) {
    // The time was rounded to whole microseconds, so a FROM of 0.0000004 s is 0 here and the
    // obstacle is checked as one that stands from the start.
    if (t.from_us > 0) continue;  // comes later: a person stepping into the way
    // The free space between the two edges, negative when they overlap. With the start at 100,100
    // and an obstacle of radius 20 at 130,140, the centres are 50 cm apart, which leaves 30 cm
    // less the robot's own radius.
    const double gap = std::hypot(t.o.x - start.x, t.o.y - start.y) - t.o.radius - kRobotRadius;
    if (gap >= kContactGap) continue;
    char line[256];
    std::snprintf(line, sizeof line,
                  "binbot-sim: --obstacle %g,%g,%g stands on the robot's start pose (%g,%g, radius "
                  "%g cm); place it elsewhere or pick another --seed",
                  t.o.x, t.o.y, t.o.radius, start.x, start.y, kRobotRadius);
    // The first obstacle in the way ends the search, so one line is returned even if several stand
    // there.
    return std::string(line);
  }
  return std::nullopt;
}

}  // namespace sim
