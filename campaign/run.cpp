/* run.cpp -- a scenario run in a worker process, watched.
 *
 * The worker is the robot controller here: it runs binbot-sim's loop
 * (sim/controller/controller.h) over the scenario's visits, with the
 * scenario's faults put into the world, and ends the run on quit or low
 * battery after stopping the drive, or where the world ends it (a flat
 * battery, nothing left to collect). The watch (watch.h) listens to the run;
 * after it the worker checks the drive, the descriptor table, the
 * notification service's view and what the routines wrote on stdout, and
 * writes its result to the campaign. */
#include "campaign/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "campaign/faults.h"
#include "campaign/log_lines.h"
#include "campaign/server.h"
#include "campaign/watch.h"
#include "common/robot.h"
#include "sim/base/splitmix.h"
#include "sim/controller/controller.h"
#include "sim/controller/run_defaults.h"
#include "sim/program/narration.h"
#include "sim/program/open_fds.h"
#include "sim/program/stop_signals.h"
#include "sim/world/world.h"

namespace campaign {

namespace {

constexpr int kWorkerWallS = 120;
// Where a verbose run keeps the real stdout and stderr.
// (Above any descriptor the campaign holds: it keeps two per running worker.)
constexpr int kRealStdout = 1000, kRealStderr = 1001, kTraceFd = 1002, kResultFd = 1003;

// A 64-bit hash of stdout and of the calls of the trace, eight bytes at a
// time.
struct Hasher {
  std::uint64_t h = 0;
  void word(std::uint64_t x) { h = sim::splitmix(h ^ x); }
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

// Every call is hashed as it is made: its time, name, values and result
// are all that a line of the trace holds.
class CallHasher final : public sim::Observer {
 public:
  unsigned hears() const override { return sim::kHearsCalls; }
  void called(const sim::World&, const sim::Call& c) override {
    hash.word(static_cast<std::uint64_t>(c.t_us));
    hash.add(c.name.data(), c.name.size());
    hash.add(reinterpret_cast<const char*>(c.v.data()), sizeof(double) * c.n);
    hash.add(reinterpret_cast<const char*>(&c.ret), sizeof c.ret);
  }
  Hasher hash;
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

struct Worker {
  const Job* job = nullptr;
  Scenario scenario;
  int out_fd = -1;
  int stdout_fd = -1, stderr_fd = -1;
  CallHasher* trace_hash = nullptr;
  std::FILE* trace_file = nullptr;
  Watch* watch = nullptr;
};
Worker g_worker;

// in_wait: the run was ended in one of the routines' waits, which never
// returns.
[[noreturn]] void finish(End end, bool in_wait = false) {
  Watch& watch = *g_worker.watch;
  sim::World& w = sim::world();
  // The handle of a collection cut short is the routine's own, not a leak.
  const int light_fd = watch.collection_light_fd();
  const int held = in_wait && light_fd >= 0 && fcntl(light_fd, F_GETFD) != -1 ? 1 : 0;
  watch.finishing = true;
  Result& r = watch.result;
  r.end = end;
  if (watch.budget_reached) {
    r.held = watch.held_at_budget_class;
    r.end = r.held == Held::kNone ? End::kBudget : End::kHeld;
  }
  if (end != End::kVisitsDone) {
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
  watch.check_descriptors("at the end of the run", held);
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
    w.trace().flush();  // what the trace still holds back, first
    r.trace_error = w.trace().write_error();
    w.trace().stream_to(nullptr);
    if (std::fclose(g_worker.trace_file) != 0 && !r.trace_error) r.trace_error = errno;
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
    r.trace_hash = g_worker.trace_hash->hash.h;
  }
  if (g_worker.job->verbose) {
    write_all(kRealStdout, out);
    write_all(kRealStderr, err);
  }
  write_all(g_worker.out_fd, serialize(r));
  _exit(0);
}

}  // namespace

bool watching_return() { return g_worker.watch && sim::world().phase().in(sim::Routine::kReturn); }
bool in_worker_run() { return g_worker.watch != nullptr; }

[[noreturn]] void run_job(const Job& job, int out_fd) {
  alarm(kWorkerWallS);
  sim::stop_signals_in_worker();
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
  if (job.trace_fd >= 0) dup2(job.trace_fd, kTraceFd);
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
  sim::real_sensing(cfg);
  sim::date_by_seed(cfg);
  cfg.visit.visitors = s.visitors;
  configure(cfg, s);
  sim::World& w = sim::reset(cfg);
  sim::narrate_on_stderr(w);

  Watch watch(w);
  g_worker.watch = &watch;
  watch.result.job = job.id;
  if (job.trace_fd >= 0) {
    g_worker.trace_file = fdopen(kTraceFd, "w");
    if (g_worker.trace_file)
      w.trace().stream_to(g_worker.trace_file);
    else
      watch.result.trace_error = errno;
  }
  w.observers().add(&watch);
  if (job.hash)
    g_worker.trace_hash =
        static_cast<CallHasher*>(&w.observers().adopt(std::make_unique<CallHasher>()));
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
  sim::LoopHooks hooks;
  hooks.speaker = "campaign controller";
  hooks.end_in_wait = [](sim::World& world, const char*) {
    robot_stop();
    g_worker.watch->cut_short();
    // The world's own ends count the visit in progress; a quit there does
    // not.
    const sim::Outcome o = world.end_outcome();
    if (o != sim::Outcome::kQuit) ++g_worker.watch->result.outcomes[static_cast<std::size_t>(o)];
    finish(o == sim::Outcome::kFlat          ? End::kFlat
           : o == sim::Outcome::kNothingLeft ? End::kNothingLeft
                                             : End::kQuit,
           true);
  };
  const sim::Summary sum = sim::run_visits(w, s.visits, hooks);
  finish(sum.quit                                                         ? End::kQuit
         : sum.outcomes[static_cast<std::size_t>(sim::Outcome::kBattery)] ? End::kBattery
                                                                          : End::kVisitsDone);
}

}  // namespace campaign
