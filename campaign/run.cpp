/* run.cpp -- a scenario run in a worker process, watched.
 *
 * The worker is the robot controller here: it calls the patrol search and
 * the collection for each visit, as binbot-sim's controller does, and ends
 * the run on quit or low battery after stopping the drive. Around the
 * routines it watches the trace (every service call), the world after every
 * virtual wait, the avoidance manoeuvres and the returns to the route (both
 * wrapped at link time), the descriptor table after each visit, and what the
 * routines wrote on stdout. */
#include "campaign/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

#include "campaign/faults.h"
#include "campaign/return_check.h"
#include "campaign/server.h"
#include "collect/routine_trash_detection.h"
#include "common/robot.h"
#include "common/robot_protocol.h"
#include "search/routine_search.h"
#include "sim/program/narrate.h"
#include "sim/program/open_fds.h"
#include "sim/world/angles.h"
#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace campaign {

namespace {

constexpr double kHeldMinS = 600;  // a no-limit class holds for at least this
constexpr int kHeldMinManoeuvres = 10;
constexpr double kQuitGraceS = 120;  // after the quit key the run must end within this
constexpr double kOverlapCm = 0.01;  // beyond contact: float noise aside
constexpr std::size_t kSpeechQueueBound = 5;
constexpr int kWorkerWallS = 120;
// Where a verbose run keeps the real stdout and stderr.
// (Above any descriptor the campaign holds: it keeps two per running worker.)
constexpr int kRealStdout = 1000, kRealStderr = 1001, kTraceFd = 1002, kResultFd = 1003;

// A 64-bit hash of stdout and of the calls of the trace, eight bytes at a
// time.
struct Hasher {
  std::uint64_t h = 0x6a09e667f3bcc908ull;
  void word(std::uint64_t x) {
    h ^= x + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 32;
  }
  void add(const char* p, std::size_t n) {
    word(n);
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t x;
      std::memcpy(&x, p, 8);
      word(x);
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, n);
    word(tail);
  }
};

std::string read_fd(int fd) {
  std::string out;
  char buf[65536];
  lseek(fd, 0, SEEK_SET);
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

void write_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

double heading_diff(double a, double b) { return std::fabs(sim::normalize_deg(a - b)); }

}  // namespace

// ---------------------------------------------------------------------------
// The watch: what the worker knows of the run in progress.

class Watch {
 public:
  explicit Watch(sim::World& w) : w_(w) {}

  Result result;
  bool in_search = false;
  bool finishing = false;
  int base_fds = -1;

  void violate(Invariant inv, const char* fmt, ...) __attribute__((format(printf, 3, 4))) {
    char buf[400];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "at %.3f s: ", w_.now_s());
    result.violations.push_back({inv, stamp + std::string(buf)});
  }

  // ---- the controller's steps ----
  void collection_start(int visit) {
    visit_ = visit;
    in_collection_ = true;
    arrived_ = false;
    fullness_read_ = false;
    in_full_loop_ = false;
    await_first_pass_ = false;
    send_reached_ = 0;
    send_seen_ = false;
    avoids_in_approach_ = 0;
    approach_open_ = true;
    approach_start_ = w_.pose();
    approach_speed_ = 0;
    collection_since_ = w_.now_s();
    handed_before_ = sim::notifications_sent;
    for (auto& fn : on_collection) fn(w_, visit);
  }
  void collection_end(int ret) {
    end_approach();
    if (in_full_loop_) held_for(Held::kFullForever, w_.now_s() - last_not_full_);
    in_collection_ = false;
    if (ret != 0) violate(Invariant::kReturnsZero, "routine_trash_detection returned %d", ret);
    const int handed = sim::notifications_sent - handed_before_;
    if (handed != send_reached_)
      violate(Invariant::kNotifications,
              "visit %d: %d report(s) handed to the notification module, %d expected (the "
              "full-bin pass %s its send)",
              visit_, handed, send_reached_, send_reached_ ? "reached" : "did not reach");
    result.sends += send_reached_;
  }
  void check_descriptors(const char* when) {
    const int n = sim::open_descriptors();
    if (n != base_fds)
      violate(Invariant::kDescriptors, "%s: %d descriptors open, %d at the start", when, n - 3,
              base_fds - 3);
  }

  // ---- link-time wraps ----
  void avoid_enter() {
    ++avoid_depth_;
    avoid_waiting_ = false;
    if (in_return_)
      ++avoids_in_return_;
    else if (in_collection_ && !arrived_)
      ++avoids_in_approach_;
  }
  void avoid_exit(int ret) {
    --avoid_depth_;
    end_wait();
    if (ret != 0) violate(Invariant::kReturnsZero, "routine_avoid returned %d", ret);
  }
  void return_enter() {
    end_approach();
    in_return_ = true;
    return_since_ = w_.now_s();
    avoids_in_return_ = 0;
    return_start_ = w_.pose();
    return_cir_dir_ = cir_dir;
    backoff_amount_.reset();
    for (auto& fn : on_return) fn(w_, visit_);
  }
  void return_exit(int ret) {
    if (avoids_in_return_ >= kHeldMinManoeuvres)
      held_for(Held::kBackOffPinned, w_.now_s() - return_since_);
    in_return_ = false;
    if (ret != 0) violate(Invariant::kReturnsZero, "return_search returned %d", ret);
    if (quit_flag == 1 || battery_flag != 0 || avoids_in_return_ > 0 || !backoff_amount_) return;
    ++result.returns_checked;
    const sim::DriveError& e = w_.config().drive_error;
    const sim::Pose& p = w_.pose();
    const double back = std::fabs(*backoff_amount_);
    if (avoids_in_approach_ == 0) {
      // Back where the approach began, by the world's own account: the
      // approach's one run out and the back-off over the same line, turned
      // by cir_dir. Its wheels covered at most the floor distance less its
      // error; the stop that ended it let it coast.
      const double out =
          std::hypot(return_start_.x - approach_start_.x, return_start_.y - approach_start_.y);
      const double wheels = e.on ? out / (1 - 3 * e.straight) : out;
      const sim::Pose expected{approach_start_.x, approach_start_.y,
                               approach_start_.heading + return_cir_dir_};
      const std::string off = misplaced(
          expected, p, return_allowance(e, wheels + back, return_cir_dir_, approach_speed_));
      if (!off.empty())
        violate(Invariant::kReturnPose,
                "return from %.1f,%.1f @%.1f (dist_move %.0f, cir_dir %d) to where the approach "
                "began: %s",
                return_start_.x, return_start_.y, return_start_.heading, back, return_cir_dir_,
                off.c_str());
      return;
    }
    // After a manoeuvre dist_move holds only the last straight run's
    // progress: back by it along the heading the return began with, then
    // turned by cir_dir.
    const double h = return_start_.heading * sim::kRadPerDeg;
    const sim::Pose expected{return_start_.x - back * std::cos(h),
                             return_start_.y - back * std::sin(h),
                             return_start_.heading + return_cir_dir_};
    const std::string off = misplaced(expected, p, return_allowance(e, back, return_cir_dir_, 0));
    if (!off.empty())
      violate(Invariant::kReturnPose,
              "return from %.1f,%.1f @%.1f by dist_move %.0f and cir_dir %d: %s", return_start_.x,
              return_start_.y, return_start_.heading, back, return_cir_dir_, off.c_str());
  }
  bool in_return() const { return in_return_; }

  // ---- every service call ----
  void on_call(const sim::Call& c) {
    const std::string_view n = c.name;
    if (in_return_ && !backoff_amount_ && n == "request_set_runmode" && c.i(0) == RUN_STRAIGHT)
      backoff_amount_ = c[2];
    if (!in_collection_) return;
    if (!in_return_ && avoid_depth_ == 0 && n == "request_set_runmode" && c.i(0) == RUN_STRAIGHT)
      approach_speed_ = c.i(1);
    if (await_first_pass_ && n != "sleep") {
      // The first pass of the full-bin loop: past its quit and state tests,
      // a battery reading above bat leads to the send.
      await_first_pass_ = false;
      if (n == "request_get_batt" && c[0] > bat) send_reached_ = 1;
    }
    if (n == "uss_detection" && c.ret == 0) end_wait();
    if (send_reached_ && !send_seen_ && n == "sleep") {
      // The pause right after the send: no time has passed since it, so the
      // flag reads as the notification module found it. A report handed
      // over after the quit key is given up at once, before any connection.
      send_seen_ = true;
      if (quit_flag == 1) ++result.sends_after_quit;
    }
    if (n == "set_stay" && c.i(0) == 1) {
      end_approach();
      arrived_ = true;
    } else if (n == "get_infrared") {
      if (!fullness_read_) {
        fullness_read_ = true;
        if (c.i(0) == 1) {
          await_first_pass_ = true;
          in_full_loop_ = true;
          last_not_full_ = w_.now_s();
        }
      } else if (c.i(0) != 1) {
        held_for(Held::kFullForever, w_.now_s() - last_not_full_);
        last_not_full_ = w_.now_s();
      }
    } else if (n == "speak" && c.i(0) == SAY_EXCUSE_ME && avoid_depth_ > 0) {
      avoid_waiting_ = true;
      avoid_wait_since_ = w_.now_s();
    }
  }

  // ---- after every virtual wait ----
  void on_wait() {
    const sim::Pose& p = w_.pose();
    const sim::Config& cfg = w_.config();
    const double r = sim::kRobotRadius;
    if (!room_reported_) {
      if (p.x < r - kOverlapCm || p.y < r - kOverlapCm || p.x > cfg.width - r + kOverlapCm ||
          p.y > cfg.height - r + kOverlapCm) {
        violate(Invariant::kRoom, "the robot at %.2f,%.2f overlaps a wall", p.x, p.y);
        room_reported_ = true;
      }
      for (std::size_t i = 0; i < w_.obstacles().size() && !room_reported_; ++i) {
        const sim::Obstacle& o = w_.obstacles()[i];
        if (o.present && std::hypot(o.x - p.x, o.y - p.y) < r + o.radius - kOverlapCm) {
          violate(Invariant::kRoom, "the robot at %.2f,%.2f overlaps obstacle %zu at %.1f,%.1f",
                  p.x, p.y, i, o.x, o.y);
          room_reported_ = true;
        }
      }
    }
    if (!speech_reported_ && w_.visit().speech.queue.size() > kSpeechQueueBound) {
      violate(Invariant::kSpeech, "%zu announcements queued", w_.visit().speech.queue.size());
      speech_reported_ = true;
    }
  }

  // ---- the budget ----
  // The routines' no-limit behaviours, each a stretch of the run: an
  // approach answering alarm after alarm, a back-off doing the same, the
  // wait for quiet ultrasonic sensors, a full-bin loop reading full. A
  // stretch that lasted at least kHeldMinS counts; the longest names the
  // class of a run that reaches the budget.
  void held_for(Held h, double seconds) {
    if (seconds >= kHeldMinS && seconds > held_s_) {
      held_ = h;
      held_s_ = seconds;
    }
  }
  void end_approach() {
    if (!approach_open_) return;
    approach_open_ = false;
    if (avoids_in_approach_ >= kHeldMinManoeuvres)
      held_for(Held::kApproachBlocked, w_.now_s() - collection_since_);
  }
  void end_wait() {
    if (avoid_waiting_) held_for(Held::kWaitQuiet, w_.now_s() - avoid_wait_since_);
    avoid_waiting_ = false;
  }
  // The class of a run at its budget, the stretches still going included.
  Held held_at_budget() {
    const double t = w_.now_s();
    if (avoid_waiting_) held_for(Held::kWaitQuiet, t - avoid_wait_since_);
    if (in_return_ && avoids_in_return_ >= kHeldMinManoeuvres)
      held_for(Held::kBackOffPinned, t - return_since_);
    if (approach_open_ && avoids_in_approach_ >= kHeldMinManoeuvres)
      held_for(Held::kApproachBlocked, t - collection_since_);
    if (in_collection_ && in_full_loop_) held_for(Held::kFullForever, t - last_not_full_);
    return held_;
  }
  std::string phase() const {
    const double t = w_.now_s();
    std::string out;
    char buf[160];
    if (in_search) out += "patrol search";
    if (in_collection_) {
      std::snprintf(buf, sizeof buf, "%s for %.0f s (%d manoeuvres)",
                    arrived_ ? "at the target" : "approach", t - collection_since_,
                    avoids_in_approach_);
      out += buf;
    }
    if (in_collection_ && in_full_loop_) {
      std::snprintf(buf, sizeof buf, ", full-bin loop (last not full %.0f s ago)",
                    t - last_not_full_);
      out += buf;
    }
    if (in_return_) {
      std::snprintf(buf, sizeof buf, ", return to the route for %.0f s (%d manoeuvres)",
                    t - return_since_, avoids_in_return_);
      out += buf;
    }
    if (avoid_depth_) {
      std::snprintf(buf, sizeof buf, ", avoidance%s",
                    avoid_waiting_ ? " after its announcement" : "");
      out += buf;
    }
    std::snprintf(buf, sizeof buf, " (robot at %.1f,%.1f @%.1f)", w_.pose().x, w_.pose().y,
                  w_.pose().heading);
    return out + buf;
  }
  bool budget_reached = false;
  Held held_at_budget_class = Held::kNone;

  std::vector<std::function<void(sim::World&, int visit)>> on_collection, on_return;

 private:
  sim::World& w_;
  int visit_ = 0;
  bool in_collection_ = false, arrived_ = false, fullness_read_ = false, in_full_loop_ = false;
  bool await_first_pass_ = false;
  int send_reached_ = 0, handed_before_ = 0;
  bool send_seen_ = false;
  int avoids_in_approach_ = 0, avoids_in_return_ = 0, avoid_depth_ = 0;
  bool avoid_waiting_ = false, in_return_ = false;
  double collection_since_ = 0, return_since_ = 0, avoid_wait_since_ = 0;
  double last_not_full_ = 0;
  bool approach_open_ = false;
  Held held_ = Held::kNone;
  double held_s_ = 0;  // the last infrared reading in the full-bin loop that was not full
  sim::Pose approach_start_, return_start_;
  int approach_speed_ = 0;  // of the approach's last run: the stop that ends it lets it coast
  int return_cir_dir_ = 0;
  std::optional<double> backoff_amount_;
  bool room_reported_ = false, speech_reported_ = false;
};

Watch* g_watch = nullptr;

bool watching_return() { return g_watch && g_watch->in_return(); }
bool in_worker_run() { return g_watch != nullptr; }

}  // namespace campaign

// The avoidance manoeuvre and the return to the route, seen from outside:
// the campaign links with --wrap for both.
extern "C" int __real_routine_avoid(int avoid_code);
extern "C" int __wrap_routine_avoid(int avoid_code) {
  if (campaign::g_watch) campaign::g_watch->avoid_enter();
  const int ret = __real_routine_avoid(avoid_code);
  if (campaign::g_watch) campaign::g_watch->avoid_exit(ret);
  return ret;
}
int real_return_search() __asm__("__real__ZN14collect_module13return_searchEv");
int wrap_return_search() __asm__("__wrap__ZN14collect_module13return_searchEv");
int wrap_return_search() {
  if (campaign::g_watch) campaign::g_watch->return_enter();
  const int ret = real_return_search();
  if (campaign::g_watch) campaign::g_watch->return_exit(ret);
  return ret;
}

namespace campaign {

namespace {

struct Worker {
  const Job* job = nullptr;
  Scenario scenario;
  int out_fd = -1;
  int stdout_fd = -1, stderr_fd = -1;
  Hasher trace_hash;
  std::FILE* trace_file = nullptr;
  Watch* watch = nullptr;
};
Worker g_worker;

[[noreturn]] void finish(End end) {
  Watch& watch = *g_worker.watch;
  sim::World& w = sim::world();
  watch.finishing = true;
  w.on_wait = nullptr;
  Result& r = watch.result;
  r.end = end;
  if (watch.budget_reached) {
    r.held = watch.held_at_budget_class;
    r.end = r.held == Held::kNone ? End::kBudget : End::kHeld;
  }
  if (end == End::kQuit || end == End::kBattery) {
    // The controller has stopped the drive; it stays stopped.
    const sim::Pose before = w.pose();
    if (w.drive().mode != 0)
      watch.violate(Invariant::kStopped, "the drive still runs (mode %d)", w.drive().mode);
    w.wait(10'000'000);
    const sim::Pose& after = w.pose();
    if (std::hypot(after.x - before.x, after.y - before.y) > 1e-9 ||
        heading_diff(after.heading, before.heading) > 1e-9)
      watch.violate(Invariant::kStopped, "the robot moved on after the run ended");
  }
  watch.check_descriptors("at the end of the run");
  if (const Seen* seen = g_worker.job->seen) {
    const int expected = r.sends - r.sends_after_quit;
    if (seen->requests.load() != expected)
      watch.violate(
          Invariant::kNotifications,
          "the service got %d request(s), %d full-bin send(s) reached (%d after the quit key)",
          seen->requests.load(), r.sends, r.sends_after_quit);
    if (seen->malformed.load() > 0)
      watch.violate(Invariant::kNotifications, "a request that was not the notification as formed");
    if (seen->token_in_body.load() > 0)
      watch.violate(Invariant::kToken, "the token is in the message sent");
  }
  r.seconds = w.now_s();

  std::fflush(stdout);
  std::fflush(stderr);
  if (g_worker.trace_file) {
    w.trace().stream_to(nullptr);  // what the trace still holds back, first
    std::fclose(g_worker.trace_file);
  }
  const std::string out = read_fd(g_worker.stdout_fd);
  const std::string err = read_fd(g_worker.stderr_fd);
  const std::string stray = stray_stdout(out);
  if (!stray.empty())
    watch.violate(Invariant::kStdout, "not a routine's line: \"%.120s\"", stray.c_str());
  const std::string token = token_for(g_worker.job->id);
  if (out.find(token) != std::string::npos)
    watch.violate(Invariant::kToken, "the token is on stdout");
  if (err.find(token) != std::string::npos)
    watch.violate(Invariant::kToken, "the token is on stderr");
  if (g_worker.job->hash) {
    Hasher h;
    h.add(out.data(), out.size());
    r.stdout_hash = h.h;
    r.trace_hash = g_worker.trace_hash.h;
  }
  if (g_worker.job->verbose) {
    write_all(kRealStdout, out);
    write_all(kRealStderr, err);
  }
  write_all(g_worker.out_fd, serialize(r));
  _exit(0);
}

void on_wait(sim::World& w) {
  Watch& watch = *g_worker.watch;
  if (watch.finishing) return;
  watch.on_wait();
  if (quit_flag == 1 && watch.in_search) {
    // The patrol never reads the flag: the controller ends the run.
    robot_stop();
    finish(End::kQuit);
  }
  if (watch.budget_reached && w.now_s() > kBudgetS + kQuitGraceS) {
    watch.violate(Invariant::kBudget, "no return %.0f s after the quit key: %s", kQuitGraceS,
                  watch.phase().c_str());
    robot_stop();
    finish(End::kQuit);
  }
}

}  // namespace

[[noreturn]] void run_job(const Job& job, int out_fd) {
  alarm(kWorkerWallS);
  g_worker.job = &job;
  g_worker.scenario = derive(job.scenario);
  if (job.drop_fault >= 0)
    g_worker.scenario = without(g_worker.scenario, static_cast<std::size_t>(job.drop_fault));
  const Scenario& s = g_worker.scenario;

  // The same descriptor table for every run of a scenario, whatever else
  // the campaign held open when it forked: the routines' light handle is a
  // descriptor, and its number is in the trace. The routines' stdout and
  // everyone's stderr go into memory; a verbose run keeps the real ones
  // out of the way, as it does the result pipe and the trace file.
  std::fflush(nullptr);
  if (job.verbose) {
    dup2(1, kRealStdout);
    dup2(2, kRealStderr);
  }
  dup2(out_fd, kResultFd);
  g_worker.out_fd = kResultFd;
  close_range(3, kRealStdout - 1, 0);
  for (int fd : {1, 2}) {
    const int m = memfd_create(fd == 1 ? "stdout" : "stderr", MFD_CLOEXEC);
    dup2(m, fd);
    close(m);
  }
  g_worker.stdout_fd = 1;
  g_worker.stderr_fd = 2;
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);

  // The notification settings, as an installation sets them. A service that
  // answers does so at once, so its timeouts can be generous (a loaded
  // machine may take a while to schedule the server); for one that dribbles
  // or stalls they are short, so that it holds a full-bin pass for a second
  // at most.
  if (job.url.empty()) {
    unsetenv("BINBOT_NOTIFY_URL");
  } else {
    const FaultDraw* svc = g_worker.scenario.service();
    const bool holds =
        svc && (svc->kind == Fault::kServiceSlow || svc->kind == Fault::kServiceStalled);
    setenv("BINBOT_NOTIFY_URL", job.url.c_str(), 1);
    setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", holds ? "1" : "5", 1);
    setenv("BINBOT_NOTIFY_TIMEOUT", holds ? "1" : "10", 1);
  }
  setenv("BINBOT_NOTIFY_TOKEN", token_for(job.id).c_str(), 1);

  sim::Config cfg;
  cfg.seed = s.seed;
  cfg.trace = false;
  cfg.narrate = job.verbose;
  cfg.camera_mode = s.camera;
  // A real camera's noise and a real drive's errors, as in binbot-sim's runs.
  cfg.camera_noise.on = true;
  cfg.drive_error.on = true;
  cfg.epoch += static_cast<std::int64_t>(s.seed % 100000) * 86400;
  cfg.visit.visitors = s.visitors;
  configure(cfg, s);
  sim::World& w = sim::reset(cfg);

  Watch watch(w);
  g_worker.watch = &watch;
  g_watch = &watch;
  watch.result.job = job.id;
  if (!job.trace_path.empty()) {
    const int fd = open(job.trace_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0 && dup2(fd, kTraceFd) == kTraceFd) {
      close(fd);
      g_worker.trace_file = fdopen(kTraceFd, "w");
    }
    if (g_worker.trace_file)
      w.trace().stream_to(g_worker.trace_file);
    else
      std::fprintf(stderr, "binbot-campaign: cannot write %s\n", job.trace_path.c_str());
  }
  // Every call is hashed as it is made: its time, name, values and result
  // are all that a line of the trace holds.
  w.trace().observe([&watch, hash = job.hash](const sim::Call& c) {
    if (hash) {
      Hasher& h = g_worker.trace_hash;
      h.word(static_cast<std::uint64_t>(c.t_us));
      h.add(c.name.data(), c.name.size());
      h.add(reinterpret_cast<const char*>(c.v.data()), sizeof(double) * c.n);
      h.add(reinterpret_cast<const char*>(&c.ret), sizeof c.ret);
    }
    watch.on_call(c);
  });
  w.on_wait = on_wait;
  schedule(w, s, watch.on_collection, watch.on_return);
  w.at(static_cast<std::int64_t>(kBudgetS * 1e6), [&watch](sim::World&) {
    watch.budget_reached = true;
    watch.held_at_budget_class = watch.held_at_budget();
    if (watch.held_at_budget_class == Held::kNone)
      watch.violate(Invariant::kBudget, "the budget of %.0f s ran out: %s", kBudgetS,
                    watch.phase().c_str());
    quit_flag = 1;  // the operator's quit key
  });

  watch.base_fds = sim::open_descriptors();
  for (int v = 1; v <= s.visits; ++v) {
    if (quit_flag == 1) {
      robot_stop();
      finish(End::kQuit);
    }
    state = 1;
    escape_flag = 0;
    w.visit().record = {};
    sim::narrate(w, "campaign controller: visit %d: patrol search", v);
    watch.in_search = true;
    const int rs = routine_search();
    watch.in_search = false;
    if (rs != 0) watch.violate(Invariant::kReturnsZero, "routine_search returned %d", rs);
    sim::narrate(w, "campaign controller: visit %d: facing a target (cir_dir %d): collection", v,
                 cir_dir);
    watch.collection_start(v);
    watch.collection_end(routine_trash_detection());
    std::fflush(stdout);
    const sim::Outcome o = sim::classify(w);
    sim::narrate(w, "campaign controller: visit %d: %s", v, sim::outcome_name(o));
    ++watch.result.outcomes[static_cast<std::size_t>(o)];
    char when[40];
    std::snprintf(when, sizeof when, "after visit %d", v);
    watch.check_descriptors(when);
    if (o == sim::Outcome::kQuit || o == sim::Outcome::kBattery) {
      robot_stop();
      finish(o == sim::Outcome::kQuit ? End::kQuit : End::kBattery);
    }
  }
  finish(End::kVisitsDone);
}

}  // namespace campaign

namespace campaign {

namespace {

const char* const kInvariantNames[kInvariants] = {
    "every routine returns 0",
    "the run ends within the budget",
    "no descriptor leaks after a visit",
    "one notification exactly when the send was reached",
    "the token in no output",
    "the robot stays in the room, clear of walls and obstacles",
    "a return ends back by dist_move and turned by cir_dir",
    "the drive ends stopped after quit or low battery",
    "the speech queue stays bounded",
    "stdout carries only the routines' lines",
    "the scenario replays byte for byte",
    "the worker ends normally",
};

const char* const kHeldNames[kHeldClasses] = {
    "-",
    "back-off against a wall it cannot leave",
    "a person permanently in the way of the approach",
    "the wait for quiet ultrasonic sensors",
    "a bin that reads full and is never emptied",
};

const char* const kEndNames[] = {"visits done", "quit", "low battery", "held", "budget"};

// The routines' log lines; %d stands for a decimal number.
const char* const kLogLines[] = {
    " 探索ルーチン[%d]開始",
    "動作モード : 回転[%d]",
    "動作モード : 直進[%d]",
    "前方に赤色を認識 (比率 = %d, 角度 = %d)",
    "後方に赤色を認識 (比率 = %d, 角度 = %d)",
    "巡回ルーチン終了",
    "追跡ルーチン開始",
    "直進中",
    "赤色を見失った",
    "追跡ルーチン終了",
    "cir_dir = %d",
    "前方スイッチ反応=1",
    "後方スイッチ反応",
    "前方超音波反応",
    "後方超音波反応",
    "ゴミの前まできた",
    "足だった",
    "ゴミ消えた",
    "ふた開くの待ち",
    "ふた開いた",
    "ふた閉じた",
    "満杯検知",
    "満杯だった",
    "満杯中",
    "ふた開いてる",
    "満杯じゃない",
    "巡回ルートへ戻る",
    " 回避ルーチン開始",
    "回避モード : 後退",
    "回避モード : 直進",
    "ぶつかりそうな為停止",
    "障害物なしを確認",
    "復帰開始",
    "復帰終わり",
};

// Length of the prefix of s that pattern p matches, or npos.
std::size_t match_prefix(std::string_view s, std::string_view p) {
  std::size_t i = 0, j = 0;
  while (j < p.size()) {
    if (p.substr(j, 2) == "%d") {
      std::size_t k = i;
      if (k < s.size() && s[k] == '-') ++k;
      const std::size_t digits = k;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
      if (k == digits) return std::string_view::npos;
      i = k;
      j += 2;
    } else {
      if (i >= s.size() || s[i] != p[j]) return std::string_view::npos;
      ++i;
      ++j;
    }
  }
  return i;
}

bool known_segment(std::string_view seg) {
  // "赤色を認識(y = %d)  " has no line end: the next message follows it.
  for (;;) {
    const std::size_t n = match_prefix(seg, "赤色を認識(y = %d)  ");
    if (n == std::string_view::npos) break;
    seg.remove_prefix(n);
  }
  if (seg.empty()) return true;
  for (const char* line : kLogLines)
    if (match_prefix(seg, line) == seg.size()) return true;
  return false;
}

}  // namespace

const char* invariant_name(Invariant i) { return kInvariantNames[static_cast<int>(i)]; }
const char* held_name(Held h) { return kHeldNames[static_cast<int>(h)]; }
const char* end_name(End e) { return kEndNames[static_cast<int>(e)]; }

std::string stray_stdout(const std::string& out) {
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t eol = out.find('\n', pos);
    if (eol == std::string::npos) eol = out.size();
    std::string_view line(out.data() + pos, eol - pos);
    for (;;) {
      const std::size_t cr = line.find('\r');
      const std::string_view seg = line.substr(0, cr);
      if (!known_segment(seg)) return std::string(seg);
      if (cr == std::string_view::npos) break;
      line.remove_prefix(cr + 1);
    }
    pos = eol + 1;
  }
  return {};
}

std::string serialize(const Result& r) {
  std::ostringstream o;
  o << "job " << r.job << "\nend " << static_cast<int>(r.end) << "\nheld "
    << static_cast<int>(r.held) << "\nhash " << r.stdout_hash << ' ' << r.trace_hash << "\nsends "
    << r.sends << ' ' << r.sends_after_quit << "\nreturns " << r.returns_checked << "\nseconds "
    << r.seconds << "\noutcomes";
  for (int n : r.outcomes) o << ' ' << n;
  o << '\n';
  for (const Violation& v : r.violations) {
    std::string d = v.detail;
    for (char& c : d)
      if (c == '\n') c = ' ';
    o << "violation " << static_cast<int>(v.invariant) << ' ' << d << '\n';
  }
  return o.str();
}

bool parse_result(const std::string& text, Result* r) {
  std::istringstream in(text);
  std::string key;
  bool have_job = false;
  while (in >> key) {
    int k = 0;
    if (key == "job") {
      in >> r->job;
      have_job = true;
    } else if (key == "end") {
      in >> k;
      r->end = static_cast<End>(k);
    } else if (key == "held") {
      in >> k;
      r->held = static_cast<Held>(k);
    } else if (key == "hash") {
      in >> r->stdout_hash >> r->trace_hash;
    } else if (key == "sends") {
      in >> r->sends >> r->sends_after_quit;
    } else if (key == "returns") {
      in >> r->returns_checked;
    } else if (key == "seconds") {
      in >> r->seconds;
    } else if (key == "outcomes") {
      for (int& n : r->outcomes) in >> n;
    } else if (key == "violation") {
      in >> k;
      std::string d;
      std::getline(in, d);
      if (!d.empty() && d[0] == ' ') d.erase(0, 1);
      r->violations.push_back({static_cast<Invariant>(k), d});
    } else {
      return false;
    }
  }
  return have_job && !in.bad();
}

}  // namespace campaign
