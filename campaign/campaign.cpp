/* campaign.cpp -- the campaign's parent process: it forks one worker per
 * run (the routines share process-wide state, so a process runs one
 * scenario), keeps up to --jobs of them going, adds the replays and the
 * fault-effect runs, and reports. */
#include "campaign/campaign.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "campaign/run.h"
#include "campaign/scenario.h"
#include "campaign/server.h"
#include "sim/base/json.h"
#include "sim/program/outputs.h"
#include "sim/program/stop_signals.h"

namespace campaign {

namespace {

// Scenario numbers divisible by this are replayed even without a violation. The choice rests on
// the number alone, not on the order of finishing: of scenarios 0 to 99 it takes 0, 20, 40, 60 and
// 80.
constexpr std::uint64_t kReplayEvery = 20;
// Scenario numbers divisible by this get one extra run for each fault that is not a service fault,
// with that fault left out. A range of 0 to 99 samples 0, 25, 50 and 75; number 0 and multiples of
// 100 are both replayed and sampled.
constexpr std::uint64_t kEffectSampleEvery = 25;

// A service that answers before the client returns has counted the request
// by the time the worker's run ends.
bool answers_at_once(Fault f) {
  // Decides who compares the request count with the sends: for these kinds add_job hands the
  // worker its counter, for the others check_server does it once the runs are over.
  return f == Fault::kServiceOk || f == Fault::kService500 || f == Fault::kServiceRedirect;
}

// A main run supplies the figures in the report. A replay repeats the same scenario to show that
// it comes out the same, and a variant leaves out one fault to show whether that fault changed the
// trace.
enum class Kind { kMain, kReplay, kVariant };

struct JobRecord {
  Job job;
  Kind kind = Kind::kMain;
  std::size_t scenario_index = 0;
  bool done = false;
  bool cut = false;  // ended by a stop signal before its run was through
  // Means something only for a variant, where report() books the result under this kind.
  Fault dropped{};
  Result result;
};

struct ScenarioRecord {
  Scenario scenario;
  // Indices into jobs_, here and in the two lists below. They stay valid when entries are erased
  // from scenarios_, because jobs_ only grows.
  std::size_t main_job = 0;
  std::vector<std::size_t> replays, variants;
  std::vector<Violation> extra;  // found by the parent: replay, the server's view
};

struct Running {
  pid_t pid;
  int fd;
  std::size_t job;
  // What the worker has written so far. It is parsed only once the pipe reaches its end, as one
  // result may arrive over several reads.
  std::string out;
};

// Seconds on the steady clock, which setting the system time does not move. Only differences
// between two calls mean anything.
double wall_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs the campaign through two passes of drain(). The first works off one main run per scenario,
// together with the replays and variants that finished() adds as mains end. Then the server's
// counts are checked, which can call for more replays, and a second pass runs those. Only after
// that are replays compared, as the comparison needs all their results. A stop signal during the
// first pass skips the later checks and reports what ran through. Jobs are referred to by index,
// since jobs_ grows while the passes run.
class Campaign {
 public:
  explicit Campaign(const Options& o) : o_(o) {}

  int run() {
    curl_global_init(CURL_GLOBAL_DEFAULT);  // before the workers: nothing of it counts as theirs
    if (!server_.start(static_cast<std::size_t>(o_.count) * 3 + 1000)) {
      std::fprintf(stderr, "binbot-campaign: cannot start the loopback notification service\n");
      return 2;
    }
    for (std::uint64_t i = 0; i < o_.count; ++i) {
      ScenarioRecord s;
      s.scenario = derive(o_.first + i);
      scenarios_.push_back(std::move(s));
    }
    // Main jobs are queued before anything else, so their ids run from 0 to count - 1 and equal
    // the scenario's position at this point. A main run is hashed when its number already calls
    // for a comparison, so that it can serve as one side of it.
    for (std::size_t i = 0; i < scenarios_.size(); ++i) {
      const std::uint64_t k = scenarios_[i].scenario.number;
      const bool hash = k % kReplayEvery == 0 || k % kEffectSampleEvery == 0 || o_.replay;
      scenarios_[i].main_job = add_job(i, Kind::kMain, -1, hash);
    }
    // Taken after the scenarios are derived, so the rates shown cover only the time the workers
    // are running and the checks after it.
    start_s_ = wall_s();
    drain();
    if (sim::stop_signal()) return report_so_far();
    // The server's view: which requests reached it, and what they held.
    usleep(200000);
    std::set<std::size_t> late;
    unattributed_ = server_.unattributed();
    // With stop_on_violation, mains still queued were dropped and have no result to report.
    // Erasing them shifts the positions in scenarios_, so scenario_index in older jobs no longer
    // holds; nothing reads it from here on, because the second pass has only replays and
    // finished() returns early for those.
    std::erase_if(scenarios_, [this](const ScenarioRecord& r) { return !jobs_[r.main_job].done; });
    for (std::size_t i = 0; i < scenarios_.size(); ++i)
      if (check_server(i)) late.insert(i);
    for (std::size_t i : late) schedule_replays(i);
    drain();
    for (std::size_t i = 0; i < scenarios_.size(); ++i) compare_replays(i);
    server_.stop();
    if (progress_) std::fputs("\r\033[K", stderr);
    return report();
  }

 private:
  // Builds a job, appends it to jobs_ and queues its id, which is its index there. A drop of -1
  // keeps all the faults, otherwise it is the position of the fault to leave out. The push may
  // move jobs_, so a reference into it must not be used after this call.
  std::size_t add_job(std::size_t scenario_index, Kind kind, int drop, bool hash) {
    JobRecord r;
    r.job.id = jobs_.size();
    r.job.scenario = scenarios_[scenario_index].scenario.number;
    r.job.drop_fault = drop;
    r.job.hash = hash;
    r.kind = kind;
    r.scenario_index = scenario_index;
    Scenario s = scenarios_[scenario_index].scenario;
    if (drop >= 0) {
      r.dropped = s.faults[static_cast<std::size_t>(drop)].kind;
      s = without(s, static_cast<std::size_t>(drop));
    }
    // Looked up in the scenario after any fault has been taken out, so the job's service settings
    // match what this run will really have.
    if (const FaultDraw* d = s.service()) {
      r.job.url = server_.url(d->kind);
      if (answers_at_once(d->kind) && r.job.id < server_.capacity())
        r.job.seen = &server_.seen(r.job.id);
    }
    // Verbose output and the trace go to the main run alone; a replay or variant of the same
    // scenario would otherwise write into the same trace.
    if (o_.replay && kind == Kind::kMain) {
      r.job.verbose = true;
      r.job.trace_path = o_.trace_path;
      r.job.trace_fd = o_.trace_fd;
    }
    jobs_.push_back(r);
    queue_.push_back(r.job.id);
    return r.job.id;
  }

  void schedule_replays(std::size_t i) {
    ScenarioRecord& s = scenarios_[i];
    // Scenarios already replayed by number or for a worker's violation are not replayed again when
    // the server's view adds another.
    if (!s.replays.empty()) return;
    const JobRecord& m = jobs_[s.main_job];
    // A hashed run needs one replay to compare with; otherwise two.
    for (int n = m.job.hash ? 1 : 2; n > 0; --n)
      s.replays.push_back(add_job(i, Kind::kReplay, -1, true));
  }

  // Plans the follow-up runs once a main run has ended. Replays and variants return early, so they
  // never breed further jobs. drain() does not call this for runs ended by a stop signal.
  void finished(std::size_t id) {
    ++done_;
    if (jobs_[id].kind != Kind::kMain) return;
    // add_job grows jobs_: no reference into it is held across a call.
    const std::size_t si = jobs_[id].scenario_index;
    const bool violated = !jobs_[id].result.violations.empty();
    ScenarioRecord& s = scenarios_[si];
    const std::uint64_t k = s.scenario.number;
    // Comes before the queue is trimmed below. The trimming removes only mains, so the replays of
    // the violating scenario still run.
    if (k % kReplayEvery == 0 || violated) schedule_replays(si);
    if (o_.stop_on_violation && violated)
      std::erase_if(queue_,
                    [this](std::size_t queued) { return jobs_[queued].kind == Kind::kMain; });
    // Service faults are left out here; report() judges them by whether the run sent anything. A
    // sampled scenario with three faults, one of them the service, thus gets two variants.
    if (k % kEffectSampleEvery == 0)
      for (std::size_t f = 0; f < s.scenario.faults.size(); ++f)
        if (!is_service(s.scenario.faults[f].kind))
          s.variants.push_back(add_job(si, Kind::kVariant, static_cast<int>(f), true));
  }

  // Keeps up to o_.jobs workers going until the queue and the running list are both empty. Jobs
  // that finished() adds on the way are picked up by the same loop, so a caller need not call
  // again for them.
  void drain() {
    std::vector<Running> running;
    bool stopping = false;
    while (!queue_.empty() || !running.empty()) {
      if (sim::stop_signal() && !stopping) {
        // The scenarios under way end as a quit ends them; no new one starts.
        stopping = true;
        queue_.clear();
        for (const Running& r : running) kill(r.pid, SIGTERM);
      }
      while (!queue_.empty() && static_cast<int>(running.size()) < o_.jobs) {
        const std::size_t id = queue_.front();
        queue_.pop_front();
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) {
          std::perror("binbot-campaign: pipe");
          std::exit(2);
        }
        // The child gets a copy of the stdio buffers. Text still held in them could otherwise come
        // out twice, once from each process.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid < 0) {
          std::perror("binbot-campaign: fork");
          std::exit(2);
        }
        if (pid == 0) {
          close(p[0]);
          // The read ends of earlier workers' pipes are inherited through the fork, and O_CLOEXEC
          // closes them only on an exec.
          for (const Running& r : running) close(r.fd);
          run_job(jobs_[id].job, p[1]);
        }
        // The parent must drop its write end, or the pipe would never reach end of file. Doing so
        // before the next fork also keeps later workers from inheriting it and holding this pipe
        // open.
        close(p[1]);
        running.push_back({pid, p[0], id, {}});
      }
      std::vector<pollfd> fds;
      // Entry i of fds belongs to running[i], and the signal descriptor, if there is one, comes
      // last. The read loop below relies on that pairing.
      for (const Running& r : running) fds.push_back({r.fd, POLLIN, 0});
      // A stop signal wakes the wait at once.
      const int signal_fd = sim::stop_signal_fd();
      if (signal_fd >= 0) fds.push_back({signal_fd, POLLIN, 0});
      // A timeout of 200 ms lets the progress line move on while no worker writes. After EINTR the
      // revents are still the zeros set above, so no pipe is read by mistake.
      if (poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR) break;
      if (signal_fd >= 0 && (fds.back().revents & POLLIN)) {
        char bytes[16];
        // Empties the descriptor; bytes left in it would make every later poll return at once.
        while (read(signal_fd, bytes, sizeof bytes) > 0) {
        }
      }
      // Goes from the last to the first, so erasing entry i moves only entries already dealt with
      // and the pairing with fds holds for the rest.
      for (std::size_t i = running.size(); i-- > 0;) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[8192];
        const ssize_t n = read(running[i].fd, buf, sizeof buf);
        if (n > 0) {
          // One read per round is enough: poll reports the pipe again while bytes remain, and a
          // hang-up with data pending still yields the data first.
          running[i].out.append(buf, static_cast<std::size_t>(n));
          continue;
        }
        close(running[i].fd);
        int status = 0;
        // The end of the pipe means the worker is finishing, so this wait collects its status and
        // leaves no zombie.
        waitpid(running[i].pid, &status, 0);
        JobRecord& jr = jobs_[running[i].job];
        jr.done = true;
        if (!parse_result(running[i].out, &jr.result) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
          // A result counts only if it parses and the worker also exited with 0. Anything else
          // becomes a kWorker violation, which makes finished() schedule replays for a main run
          // just as a broken invariant would. The id is set again in case parsing did not give it.
          jr.result.job = jr.job.id;
          char why[120];
          if (WIFSIGNALED(status))
            std::snprintf(why, sizeof why, "the worker was killed by signal %d (%s)",
                          WTERMSIG(status), strsignal(WTERMSIG(status)));
          else
            std::snprintf(why, sizeof why, "the worker ended with status %d and no result",
                          WIFEXITED(status) ? WEXITSTATUS(status) : -1);
          jr.result.violations.push_back({Invariant::kWorker, why});
        }
        if (stopping)
          jr.cut = true;  // a quit's end, not the scenario's
        else
          finished(running[i].job);
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      }
      show_progress();
    }
  }

  void show_progress() {
    if (!progress_) return;
    const double now = wall_s();
    // Redraws at most five times a second, however often workers report.
    if (now - last_progress_ < 0.2) return;
    last_progress_ = now;
    // Counts main runs only, since replays and variants would push the total past the number of
    // scenarios.
    std::size_t mains = 0;
    for (const ScenarioRecord& s : scenarios_) mains += jobs_[s.main_job].done;
    const double rate = static_cast<double>(mains) / std::max(now - start_s_, 1e-3);
    const double left = rate > 0 ? static_cast<double>(scenarios_.size() - mains) / rate : 0;
    const int width = 30;
    // Rounded down: 50 of 200 scenarios give 30 * 50 / 200 = 7.5, so 7 marks and 23 spaces.
    const int fill = static_cast<int>(width * static_cast<double>(mains) /
                                      static_cast<double>(scenarios_.size()));
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu scenarios, %.1f/s, %.0f s left\033[K", fill,
                 "##############################", width - fill, "", mains, scenarios_.size(), rate,
                 left);
  }

  // Whether the server's view adds a violation to scenario i.
  bool check_server(std::size_t i) {
    ScenarioRecord& s = scenarios_[i];
    const JobRecord& m = jobs_[s.main_job];
    if (m.job.id >= server_.capacity()) return false;
    const Seen& seen = server_.seen(m.job.id);
    const FaultDraw* svc = s.scenario.service();
    // The worker has checked the kinds that answer at once.
    if (m.job.seen) return false;
    // Sends after the quit key are not expected to arrive: with 3 sends, 1 of them after the quit,
    // the service should have seen 2. A kind that does not count requests, or no service at all,
    // expects 0.
    const int expected = svc && NotifyServer::counts_requests(svc->kind)
                             ? m.result.sends - m.result.sends_after_quit
                             : 0;
    bool added = false;
    char buf[200];
    if (seen.requests.load() != expected) {
      std::snprintf(
          buf, sizeof buf,
          "the service (%s) got %d request(s), %d full-bin send(s) reached (%d after the quit key)",
          svc ? fault_info(svc->kind).name : "none configured", seen.requests.load(),
          m.result.sends, m.result.sends_after_quit);
      s.extra.push_back({Invariant::kNotifications, buf});
      added = true;
    }
    if (seen.malformed.load() > 0) {
      s.extra.push_back(
          {Invariant::kNotifications, "a request that was not the notification as formed"});
      added = true;
    }
    if (seen.token_in_body.load() > 0) {
      s.extra.push_back({Invariant::kToken, "the token is in the message sent"});
      added = true;
    }
    return added;
  }

  // Compares hashes first and returns at the first difference, then compares the kinds of
  // violation. A scenario therefore gets at most one kReplay violation from here.
  void compare_replays(std::size_t i) {
    ScenarioRecord& s = scenarios_[i];
    if (s.replays.empty()) return;
    std::vector<const Result*> runs;
    const JobRecord& m = jobs_[s.main_job];
    // The main run stands as the reference if it was hashed, against its one replay. If not, its
    // hashes cannot be used, and the two replays are compared with each other.
    if (m.job.hash) runs.push_back(&m.result);
    for (std::size_t id : s.replays) runs.push_back(&jobs_[id].result);
    for (std::size_t k = 1; k < runs.size(); ++k) {
      if (runs[k]->stdout_hash != runs[0]->stdout_hash ||
          runs[k]->trace_hash != runs[0]->trace_hash) {
        s.extra.push_back(
            {Invariant::kReplay,
             std::string("a second run differs in ") +
                 (runs[k]->stdout_hash != runs[0]->stdout_hash ? "stdout" : "the trace")});
        return;
      }
    }
    // A violation that does not come back is no use to whoever replays it.
    auto kinds = [](const Result& r) {
      // Reduced to a set of kinds, so a different number of violations or other wording in their
      // details does not count as a difference.
      std::set<int> k;
      for (const Violation& v : r.violations) k.insert(static_cast<int>(v.invariant));
      return k;
    };
    for (std::size_t id : s.replays)
      if (kinds(jobs_[id].result) != kinds(m.result)) {
        s.extra.push_back({Invariant::kReplay, "a replay does not show the same violations"});
        return;
      }
  }

  // After a stop signal: the table of what ran through, the scenarios (and
  // their fault-effect runs) that a quit cut short left out.
  int report_so_far() {
    // A cut run is also marked done, so both flags are needed to tell a full run from one ended by
    // the signal.
    const auto through = [this](std::size_t id) { return jobs_[id].done && !jobs_[id].cut; };
    const std::size_t asked = scenarios_.size();
    std::erase_if(scenarios_, [&](const ScenarioRecord& r) { return !through(r.main_job); });
    std::fprintf(stderr,
                 "binbot-campaign: %s: the scenarios under way stopped, %zu of %zu run through\n",
                 sim::stop_signal_name(), scenarios_.size(), asked);
    for (ScenarioRecord& s : scenarios_)
      std::erase_if(s.variants, [&](std::size_t id) { return !through(id); });
    server_.stop();
    if (progress_) std::fputs("\r\033[K", stderr);
    return report();
  }

  // The main run's own violations, then those the parent added. What a replay found enters only
  // through compare_replays.
  std::vector<Violation> violations_of(const ScenarioRecord& s) const {
    std::vector<Violation> v = jobs_[s.main_job].result.violations;
    v.insert(v.end(), s.extra.begin(), s.extra.end());
    return v;
  }

  // Adds up the main results, prints the tables, writes the JSON report if one was asked for and
  // gives the exit status: 1 for any violation or failed output, else 0. The extra violations must
  // be in place before it runs.
  int report() {
    std::array<long, sim::kOutcomes> outcomes{};
    std::array<std::vector<std::uint64_t>, kHeldClasses> held;
    std::array<long, kEnds> ends{};
    std::array<long, kFaultKinds> drawn{}, sampled{}, effective{};
    std::array<long, kInvariants> per_invariant{};
    long violations = 0, returns_checked = 0;
    double virtual_s = 0;
    std::vector<std::pair<std::uint64_t, Violation>> listed;
    for (const ScenarioRecord& s : scenarios_) {
      const Result& r = jobs_[s.main_job].result;
      for (int k = 0; k < sim::kOutcomes; ++k)
        outcomes[static_cast<std::size_t>(k)] += r.outcomes[static_cast<std::size_t>(k)];
      // The held class is read only for runs that ended as kHeld.
      if (r.end == End::kHeld) held[static_cast<std::size_t>(r.held)].push_back(s.scenario.number);
      ++ends[static_cast<std::size_t>(r.end)];
      returns_checked += r.returns_checked;
      virtual_s += r.seconds;
      for (const FaultDraw& d : s.scenario.faults) {
        ++drawn[static_cast<std::size_t>(d.kind)];
        // A service fault did something when a report was sent to it.
        if (is_service(d.kind) && s.scenario.number % kEffectSampleEvery == 0) {
          // Sampled on the same scenario numbers as the other faults, so the columns can be
          // compared although no variant is run for a service fault.
          ++sampled[static_cast<std::size_t>(d.kind)];
          effective[static_cast<std::size_t>(d.kind)] += r.sends > 0;
        }
      }
      for (std::size_t id : s.variants) {
        const JobRecord& v = jobs_[id];
        ++sampled[static_cast<std::size_t>(v.dropped)];
        // The variant ran without this fault, so a trace unlike the main run's shows that the
        // fault had an effect. The main run has a hash to compare because sampled numbers are
        // always hashed.
        effective[static_cast<std::size_t>(v.dropped)] += v.result.trace_hash != r.trace_hash;
      }
      for (const Violation& v : violations_of(s)) {
        ++violations;
        ++per_invariant[static_cast<std::size_t>(v.invariant)];
        listed.push_back({s.scenario.number, v});
      }
    }
    const double wall = wall_s() - start_s_;

    // The first and last scenario shown (a stop signal may leave gaps).
    const auto number = [this](bool last) {
      return static_cast<unsigned long long>(
          scenarios_.empty() ? 0 : (last ? scenarios_.back() : scenarios_.front()).scenario.number);
    };
    std::printf(
        "binbot-campaign: scenarios %llu .. %llu, %d worker%s, budget %.0f s of virtual time "
        "each\n\n",
        number(false), number(true), o_.jobs, o_.jobs == 1 ? "" : "s", kBudgetS);
    std::printf("%-52s %8s\n", "visits, by outcome", "count");
    // The world's own ends (a flat battery, nothing left to collect), the
    // last rows of both lists, show when a run ended so.
    for (int k = 0; k < sim::kOutcomes; ++k)
      if (outcomes[static_cast<std::size_t>(k)] || k < static_cast<int>(sim::Outcome::kFlat))
        std::printf("  %-50s %8ld\n", sim::outcome_name(static_cast<sim::Outcome>(k)),
                    outcomes[static_cast<std::size_t>(k)]);
    std::printf("\n%-52s %8s\n", "runs, by how they ended", "count");
    // Indexed by the value of End, so the rows must keep the order of its enumerators.
    static const char* const kEndRows[kEnds] = {"all visits done",
                                                "quit",
                                                "low battery",
                                                "held by a no-limit behaviour (below)",
                                                "budget reached otherwise (violation)",
                                                "battery flat",
                                                "nothing left to collect"};
    for (int k = 0; k < kEnds; ++k)
      if (ends[static_cast<std::size_t>(k)] || k < static_cast<int>(End::kFlat))
        std::printf("  %-50s %8ld\n", kEndRows[k], ends[static_cast<std::size_t>(k)]);
    std::printf("\n%-52s %8s  %s\n", "no-limit classes (reached the budget)", "count", "scenarios");
    // Starts at 1, as write_json does, so value 0 of Held gets no row.
    for (int h = 1; h < kHeldClasses; ++h) {
      const auto& list = held[static_cast<std::size_t>(h)];
      std::printf("  %-50s %8zu ", held_name(static_cast<Held>(h)), list.size());
      // At most 12 numbers are printed to keep the row short; the JSON report carries the full
      // list.
      for (std::size_t k = 0; k < list.size() && k < 12; ++k)
        std::printf(" %llu", static_cast<unsigned long long>(list[k]));
      if (list.size() > 12) std::printf(" ... (--json lists all)");
      std::printf("\n");
    }
    std::printf("\n%-24s %8s %8s %13s\n", "faults", "drawn", "sampled", "did something");
    for (int k = 0; k < kFaultKinds; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      // The mark needs at least 5 samples, since fewer without an effect say little about the
      // fault.
      std::printf("  %-22s %8ld %8ld %13ld%s\n", fault_info(static_cast<Fault>(k)).name, drawn[u],
                  sampled[u], effective[u],
                  sampled[u] >= 5 && effective[u] == 0 ? "  <- never did anything" : "");
    }
    std::printf("\n%-64s %10s\n", "invariants", "violations");
    for (int k = 0; k < kInvariants; ++k)
      std::printf("  %-62s %10ld\n", invariant_name(static_cast<Invariant>(k)),
                  per_invariant[static_cast<std::size_t>(k)]);
    std::printf("  (returns checked for their end pose: %ld)\n", returns_checked);
    if (unattributed_ > 0) {
      // No scenario to blame, so no replay either: a violation of the run.
      std::printf("  the service got %d request(s) with no run's token\n", unattributed_);
      // Raises the total and so the exit status, but not the table above, as these requests belong
      // to no invariant's row.
      violations += unattributed_;
    }
    if (!listed.empty()) std::printf("\nto replay a violation:\n");
    for (const auto& [k, v] : listed)
      std::printf("  binbot-campaign --replay %llu   # %s: %s\n",
                  static_cast<unsigned long long>(k), invariant_name(v.invariant),
                  v.detail.c_str());
    if (o_.replay && !scenarios_.empty())
      std::printf("\nscenario %llu: %s\n", static_cast<unsigned long long>(o_.first),
                  describe(scenarios_.front().scenario).c_str());
    const int json_error =
        o_.json_path.empty()
            ? 0
            : write_json(outcomes, held, drawn, sampled, effective, per_invariant, listed, wall);
    std::printf(
        "campaign: %zu scenarios, %ld invariant violations; %.1f scenarios/s, %.0f virtual s per "
        "wall s\n",
        scenarios_.size(), violations,
        static_cast<double>(scenarios_.size()) / std::max(wall, 1e-9),
        virtual_s / std::max(wall, 1e-9));
    // Flushed before any output errors are reported, so that they follow the report instead of
    // landing in the middle of it.
    std::fflush(stdout);
    int status = violations > 0 ? 1 : 0;
    const auto failed = [&status](const char* what, const std::string& path, int error) {
      sim::report_output_error("binbot-campaign", what, path, error);
      status = 1;
    };
    if (json_error) failed("the report", o_.json_path, json_error);
    // Goes through all jobs, though only the main run of a replay is given a trace to write.
    for (const JobRecord& j : jobs_)
      if (j.result.trace_error) failed("the trace", j.job.trace_path, j.result.trace_error);
    return status;
  }

  // 0, or the errno of a report that could not be written whole.
  template <class A, class H, class F, class I, class L>
  int write_json(const A& outcomes, const H& held, const F& drawn, const F& sampled,
                 const F& effective, const I& per_invariant, const L& listed, double wall) {
    std::FILE* f = o_.json_file;  // opened by the program before the first scenario
    // The report as one text, each value by the simulator's JSON writer.
    std::string j;
    // Writes the separator, the quoted name and a colon. Braces, brackets and the commas between
    // entries are up to the caller: the first entry of an object passes an empty separator or the
    // opening brace.
    const auto key = [&j](const char* sep, std::string_view name) {
      j += sep;
      sim::json_string(j, name);
      j += ": ";
    };
    const auto count = [&j](long long n) { sim::json_integer(j, n); };
    key("{\n  ", "first");
    count(static_cast<long long>(o_.first));
    key(",\n  ", "scenarios");
    count(static_cast<long long>(scenarios_.size()));
    key(",\n  ", "budget_s");
    sim::json_number(j, kBudgetS);
    key(",\n  ", "wall_s");
    sim::json_number(j, wall);
    key(",\n  ", "outcomes");
    j += "{";
    for (int k = 0; k < sim::kOutcomes; ++k) {
      key(k ? ", " : "", sim::outcome_name(static_cast<sim::Outcome>(k)));
      count(outcomes[static_cast<std::size_t>(k)]);
    }
    j += "}";
    key(",\n  ", "no_limit");
    j += "{";
    for (int h = 1; h < kHeldClasses; ++h) {
      key(h > 1 ? ", " : "", held_name(static_cast<Held>(h)));
      j += "[";
      const auto& list = held[static_cast<std::size_t>(h)];
      for (std::size_t k = 0; k < list.size(); ++k) {
        if (k) j += ", ";
        count(static_cast<long long>(list[k]));
      }
      j += "]";
    }
    j += "}";
    key(",\n  ", "faults");
    j += "{";
    for (int k = 0; k < kFaultKinds; ++k) {
      const std::size_t u = static_cast<std::size_t>(k);
      key(k ? ", " : "", fault_info(static_cast<Fault>(k)).name);
      key("{", "drawn");
      count(drawn[u]);
      key(", ", "sampled");
      count(sampled[u]);
      key(", ", "did_something");
      count(effective[u]);
      j += "}";
    }
    j += "}";
    key(",\n  ", "invariants");
    j += "{";
    for (int k = 0; k < kInvariants; ++k) {
      key(k ? ", " : "", invariant_name(static_cast<Invariant>(k)));
      count(per_invariant[static_cast<std::size_t>(k)]);
    }
    j += "}";
    key(",\n  ", "violations");
    j += "[";
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const std::uint64_t scenario = listed[k].first;
      key(k ? ",\n    {" : "\n    {", "scenario");
      count(static_cast<long long>(scenario));
      key(", ", "invariant");
      sim::json_string(j, invariant_name(listed[k].second.invariant));
      key(", ", "detail");
      sim::json_string(j, listed[k].second.detail);
      key(", ", "scenario_drawn");
      // The listed entries keep only the scenario number, so the scenario is derived from it again
      // to describe it.
      sim::json_string(j, describe(derive(scenario)));
      key(", ", "replay");
      sim::json_string(j, "binbot-campaign --replay " + std::to_string(scenario));
      j += "}";
    }
    j += listed.empty() ? "]\n}\n" : "\n  ]\n}\n";
    // Cleared so that an older errno is not taken for this write's. EIO stands in when the library
    // fails without setting one.
    errno = 0;
    int error = std::fwrite(j.data(), 1, j.size(), f) == j.size() ? 0 : (errno ? errno : EIO);
    // Buffered data may fail only at the close, for instance on a full disk, so this result counts
    // too; an earlier write error is kept. The file is closed here and must not be used
    // afterwards.
    if (std::fclose(f) != 0 && !error) error = errno ? errno : EIO;
    return error;
  }

  // A reference, so the options must outlive the campaign; run() below keeps them alive for the
  // whole call.
  const Options& o_;
  NotifyServer server_;
  std::vector<ScenarioRecord> scenarios_;
  // Indexed by job id. Entries are never removed, so an id stays good, but growth may move them
  // all.
  std::vector<JobRecord> jobs_;
  std::deque<std::size_t> queue_;
  std::size_t done_ = 0;
  int unattributed_ = 0;  // requests the service could not tie to a run
  double start_s_ = 0, last_progress_ = 0;
  // Uses o_, which is declared first and so already set when this is initialised. The bar is left
  // out in replay mode, where the main run is verbose.
  const bool progress_ = isatty(STDERR_FILENO) != 0 && !o_.replay;
};

}  // namespace

int run(const Options& o) {
  // A write to a closed pipe or socket then fails with EPIPE instead of ending the process. Forked
  // workers inherit the setting.
  signal(SIGPIPE, SIG_IGN);
  Campaign c(o);
  return c.run();
}

}  // namespace campaign
