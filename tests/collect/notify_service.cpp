/* notify_service.cpp -- starts and stops the stand-in notification service. */
#include "tests/collect/notify_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/testkit/wall_clock.h"

// Runs a Python server script as a child process, with a pipe to its stdin and one from its
// stdout. The constructor settles the directory, spawns the child and waits for the port it
// prints, which url() then builds on. Later calls to requests() and log() read the child's files
// from that directory afresh, and the destructor kills the child before removing a directory made
// here.
extern char** environ;

namespace notify_service {
namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

Service::Service(const Options& options, const std::filesystem::path& dir) : dir_(dir) {
  if (dir_.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "binbot-service-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    own_dir_ = true;
  }
  std::vector<std::string> args = {
      "/usr/bin/python3", NOTIFY_SERVER_SCRIPT, "--dir",  dir_.string(),
      "--mode",           options.mode,         "--host", options.host};
  if (!options.cert.empty())
    args.insert(args.end(), {"--cert", options.cert.string(), "--key", options.key.string()});
  std::vector<char*> argv;
  // These pointers reach into the strings of args, so args must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec leaves the child only the copies on 0 and 1; holding in[1] too, it would never
  // see its stdin end.
  if (pipe2(in, O_CLOEXEC)) return;
  if (pipe2(out, O_CLOEXEC)) {
    close(in[0]);
    close(in[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  const std::string log_path = (dir_ / "service.log").string();
  posix_spawn_file_actions_addopen(&fa, 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // A failed spawn leaves the pid unspecified; -1 skips the wait below and the destructor's kill.
  if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  // With the child as sole writer, its death ends the read below at once instead of at the
  // deadline.
  close(out[1]);
  stdin_ = in[1];

  // Its first line is the port.
  std::string line;
  pollfd p{out[0], POLLIN, 0};
  const auto deadline =
      std::chrono::steady_clock::now() + testkit::wall_limit(std::chrono::seconds(20));
  while (pid_ > 0 && line.find('\n') == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[64];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  // "40123\n" gives 40123; an empty line gives 0, the sign of failure.
  port_ = std::atoi(line.c_str());
}

Service::~Service() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (stdin_ >= 0) close(stdin_);
  // Taking an error code keeps remove_all from throwing out of the destructor on a filesystem
  // error.
  std::error_code ec;
  if (own_dir_) std::filesystem::remove_all(dir_, ec);
}

std::string Service::url(const std::string& scheme, const std::string& host) const {
  return scheme + "://" + host + ":" + std::to_string(port_) + "/api/notify";
}

std::vector<std::string> Service::requests() const {
  std::vector<std::string> out;
  // Stops at the first gap: files 1, 2 and 4 give two requests.
  for (int n = 1;; ++n) {
    const std::filesystem::path p = dir_ / ("request-" + std::to_string(n));
    if (!std::filesystem::exists(p)) return out;
    out.push_back(read_all(p));
  }
}

std::string Service::log() const { return read_all(dir_ / "service.log"); }

}  // namespace notify_service
