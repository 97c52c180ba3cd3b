/* test_notify.cpp -- the full-bin notification against a real HTTP(S) server
 * on loopback (the stand-in service, started per test): the request byte for
 * byte, one request per send, the bounded waits, a quit that ends a pending
 * request, TLS verification, the refusal of plain http to any other host and
 * of settings that would change the request's lines, and the token in none
 * of the program's output. */
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "collect/notify.h"
#include "collect/notify_settings.h"
#include "common/robot.h"
#include "tests/collect/notify_service.h"
#include "tests/testkit/capture.h"
#include "tests/testkit/wall_clock.h"

extern char** environ;

// ---------------------------------------------------------------------------
// Network calls watched. Defined in the program itself, these come before
// libc's in every library's symbol lookup, libcurl's included: a test sees
// each connection attempt and name lookup, can stop an attempt before a
// single packet leaves, and can hold a lookup as a dead name server would.

namespace watch {

std::mutex mu;
std::condition_variable released_cv;
std::vector<std::string> connects;  // "address port"
std::vector<std::string> lookups;   // host names
std::atomic<bool> block{false};
std::string stalled_host;  // a lookup of this name waits until released
bool released = false;

void reset(bool block_connects) {
  std::lock_guard<std::mutex> lock(mu);
  connects.clear();
  lookups.clear();
  block = block_connects;
  stalled_host.clear();
  released = false;
}

void release() {
  std::lock_guard<std::mutex> lock(mu);
  released = true;
  released_cv.notify_all();
}

bool looked_up(const std::string& host) {
  std::lock_guard<std::mutex> lock(mu);
  for (const std::string& h : lookups)
    if (h == host) return true;
  return false;
}

bool connected() {
  std::lock_guard<std::mutex> lock(mu);
  return !connects.empty();
}

std::string text_of(const sockaddr* addr) {
  char buf[INET6_ADDRSTRLEN] = "?";
  if (addr->sa_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(addr);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + " " + std::to_string(ntohs(a->sin_port));
  }
  if (addr->sa_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(addr);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    return std::string(buf) + " " + std::to_string(ntohs(a->sin6_port));
  }
  return "family " + std::to_string(addr->sa_family);
}

}  // namespace watch

extern "C" int connect(int fd, const sockaddr* addr, socklen_t len) {
  {
    std::lock_guard<std::mutex> lock(watch::mu);
    watch::connects.push_back(watch::text_of(addr));
  }
  if (watch::block) {
    errno = ECONNREFUSED;
    return -1;
  }
  using Fn = int (*)(int, const sockaddr*, socklen_t);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "connect"));
  return real(fd, addr, len);
}

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints,
                           addrinfo** res) {
  {
    std::unique_lock<std::mutex> lock(watch::mu);
    watch::lookups.push_back(node ? node : "");
    if (node && !watch::stalled_host.empty() && watch::stalled_host == node) {
      watch::released_cv.wait_for(lock, std::chrono::seconds(10), [] { return watch::released; });
      return EAI_NONAME;  // never asks a real name server
    }
  }
  using Fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}

namespace {

namespace fs = std::filesystem;
using testkit::FdCapture;
using Clock = std::chrono::steady_clock;

constexpr const char* kEnv[] = {"BINBOT_NOTIFY_URL", "BINBOT_NOTIFY_TOKEN", "BINBOT_NOTIFY_CA_FILE",
                                "BINBOT_NOTIFY_CONNECT_TIMEOUT", "BINBOT_NOTIFY_TIMEOUT"};
// " ゴミが一杯だよ " in UTF-8, spelled out so that no source encoding can change it.
const std::string kMessageBytes =
    "\x20\xe3\x82\xb4\xe3\x83\x9f\xe3\x81\x8c\xe4\xb8\x80\xe6\x9d\xaf\xe3\x81\xa0\xe3\x82\x88\x20";
const std::string kToken = "Zq8wP3nV7xK2mR5tY9bL4cH6jD1fG0sA8eU3iO7pQ2k";

// --- Processes and files ---------------------------------------------------

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "binbot-notify-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> v;
  for (std::string& a : args) v.push_back(a.data());
  v.push_back(nullptr);
  return v;
}

// Runs a command to its end, its output into log; returns its exit status.
int run(std::vector<std::string> args, const fs::path& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  std::vector<char*> argv = argv_of(args);
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate for 127.0.0.1 only, made with the openssl tool.
void make_certificate(const fs::path& dir, const std::string& name) {
  const fs::path cert = dir / (name + ".pem"), key = dir / (name + ".key");
  const int rc =
      run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
           "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1", "-subj",
           "/CN=binbot-test", "-addext", "subjectAltName=IP:127.0.0.1"},
          dir / "openssl.log");
  ASSERT_EQ(rc, 0) << read_all(dir / "openssl.log");
}

// --- What arrived -----------------------------------------------------------

struct Request {
  std::string request_line;
  std::vector<std::string> header_lines;  // raw, without their CRLF
  std::string body;
};

Request parse_request(const std::string& raw) {
  Request r;
  const std::size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? "" : raw.substr(end + 4);
  std::size_t pos = 0;
  for (bool first = true; pos <= head.size(); first = false) {
    std::size_t nl = head.find("\r\n", pos);
    if (nl == std::string::npos) nl = head.size();
    const std::string line = head.substr(pos, nl - pos);
    (first ? r.request_line : r.header_lines.emplace_back()) = line;
    pos = nl + 2;
  }
  return r;
}

// The header lines of that name (any case), whole.
std::vector<std::string> lines_named(const Request& r, const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& l : r.header_lines)
    if (l.size() > name.size() && l[name.size()] == ':' &&
        strncasecmp(l.c_str(), name.c_str(), name.size()) == 0)
      out.push_back(l);
  return out;
}

struct Part {
  std::string head;
  std::string value;
};

// The parts of a multipart/form-data body.
std::vector<Part> form_parts(const Request& r) {
  const std::vector<std::string> type = lines_named(r, "Content-Type");
  if (type.size() != 1) return {};
  const std::size_t b = type[0].find("multipart/form-data; boundary=");
  if (b == std::string::npos) return {};
  const std::string delim =
      "--" + type[0].substr(b + std::strlen("multipart/form-data; boundary="));
  std::vector<Part> parts;
  if (r.body.rfind(delim + "\r\n", 0) != 0) return {};
  std::size_t pos = delim.size() + 2;
  for (;;) {
    const std::size_t next = r.body.find("\r\n" + delim, pos);
    if (next == std::string::npos) return {};
    const std::string chunk = r.body.substr(pos, next - pos);
    const std::size_t split = chunk.find("\r\n\r\n");
    if (split == std::string::npos) return {};
    parts.push_back({chunk.substr(0, split), chunk.substr(split + 4)});
    pos = next + 2 + delim.size();
    if (r.body.compare(pos, std::string::npos, "--\r\n") == 0) return parts;
    if (r.body.compare(pos, 2, "\r\n") != 0) return {};
    pos += 2;
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// --- The fixture --------------------------------------------------------------

struct Sent {
  std::string out, err;
  double seconds = 0;
  Clock::time_point ended;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kEnv) unsetenv(name);
    notify_load_config(nullptr);
    watch::reset(false);
    quit_flag = 0;
  }
  void TearDown() override {
    watch::release();
    service_.reset();
    for (const char* name : kEnv) unsetenv(name);
    notify_load_config(nullptr);
    quit_flag = 0;
  }

  // Starts the stand-in service in that mode; its port.
  int start_service(const std::string& mode, const std::string& cert = "",
                    const std::string& host = "127.0.0.1") {
    notify_service::Options o;
    o.mode = mode;
    o.host = host;
    if (!cert.empty()) {
      o.cert = dir_.path / (cert + ".pem");
      o.key = dir_.path / (cert + ".key");
    }
    service_.emplace(o, dir_.path);
    EXPECT_GT(service_->port(), 0) << service_->log();
    return service_->port();
  }
  static std::string url(int port, const std::string& scheme = "http",
                         const std::string& host = "127.0.0.1") {
    return scheme + "://" + host + ":" + std::to_string(port) + "/api/notify";
  }
  // Sets the two settings in the environment; the token is a secret to
  // look for in every output.
  void configure(const std::string& u, const std::string& token) {
    setenv("BINBOT_NOTIFY_URL", u.c_str(), 1);
    setenv("BINBOT_NOTIFY_TOKEN", token.c_str(), 1);
    secret(token);
  }
  void secret(const std::string& s) {
    if (!s.empty()) secrets_.push_back(s);
  }
  // The text with every secret blanked out: what a failure message may show.
  std::string redact(std::string text) const {
    for (const std::string& secret : secrets_)
      for (std::size_t at; (at = text.find(secret)) != std::string::npos;)
        text.replace(at, secret.size(), "<secret>");
    return text;
  }

  // Prepares and sends with stdout and stderr captured. stdout must stay
  // empty (it carries only the routines' log) and no secret may appear in
  // either stream, whatever happened to the request.
  Sent prepare_and_send() {
    FdCapture out(1), err(2);
    const auto t0 = Clock::now();
    notify_prepare();
    notify_send();
    Sent s;
    s.ended = Clock::now();
    s.seconds = std::chrono::duration<double>(s.ended - t0).count();
    s.err = err.stop();
    s.out = out.stop();
    EXPECT_EQ(redact(s.out), "");
    for (const std::string& secret : secrets_) {
      EXPECT_EQ(s.out.find(secret), std::string::npos);
      EXPECT_EQ(s.err.find(secret), std::string::npos) << "stderr: " << redact(s.err);
    }
    return s;
  }

  std::vector<Request> received() const {
    std::vector<Request> out;
    if (!service_) return out;
    for (const std::string& raw : service_->requests()) out.push_back(parse_request(raw));
    return out;
  }

  // The request's Authorization lines are exactly one, with this token; a
  // failure shows them with every secret blanked out.
  void expect_authorization(const Request& r, const std::string& token) const {
    const std::vector<std::string> got = lines_named(r, "Authorization");
    const bool exact = got == std::vector<std::string>{"Authorization: Bearer " + token + " "};
    std::string shown;
    for (const std::string& l : got) shown += "[" + redact(l) + "]";
    EXPECT_TRUE(exact) << "Authorization lines: " << shown << ", expected the token "
                       << redact(token);
  }

  TempDir dir_;
  std::optional<notify_service::Service> service_;
  std::vector<std::string> secrets_;
};

// --- The request on the wire ----------------------------------------------------

struct TokenCase {
  const char* name;
  std::string token;
};
std::ostream& operator<<(std::ostream& o, const TokenCase& c) { return o << c.name; }

class RequestBytes : public NotifyTest, public ::testing::WithParamInterface<TokenCase> {};

TEST_P(RequestBytes, MethodPathHeaderAndFieldArriveExactly) {
  const std::string& token = GetParam().token;
  configure(url(start_service("answer")), token);
  const Sent s = prepare_and_send();
  EXPECT_EQ(s.err, "");

  const std::vector<Request> got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request_line, "POST /api/notify HTTP/1.1");
  expect_authorization(got[0], token);
  const std::vector<Part> parts = form_parts(got[0]);
  ASSERT_EQ(parts.size(), 1u) << got[0].body;
  EXPECT_EQ(parts[0].head, "Content-Disposition: form-data; name=\"message\"");
  EXPECT_EQ(parts[0].value, kMessageBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, RequestBytes,
    ::testing::Values(TokenCase{"LettersAndDigits", kToken},
                      TokenCase{"ShellSpecials", R"( a"b 'c' $HOME;d\e\\ `f` ")"},
                      // A tab is no control character of a header.
                      TokenCase{"Tab", "tab\tinside"},
                      TokenCase{"NotAscii", "\xc3\xa4\xe2\x82\xac\xff"}, TokenCase{"Empty", ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyTest, EachSendIsOneRequestFromThePreparedSettings) {
  const int port = start_service("answer");
  configure(url(port), kToken);
  FdCapture quiet(2);
  notify_prepare();
  EXPECT_TRUE(received().empty()) << "preparing sent something";
  notify_send();
  notify_send();
  // A new token takes effect at the next prepare, not before.
  setenv("BINBOT_NOTIFY_TOKEN", "second", 1);
  notify_send();
  notify_prepare();
  notify_send();
  EXPECT_EQ(quiet.stop(), "");

  const std::vector<Request> got = received();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    expect_authorization(got[i], kToken);
  }
  expect_authorization(got[3], "second");
}

// --- The service's answer: used for one line on stderr, nothing more ------------

struct AnswerCase {
  const char* mode;
  bool delivered;  // a 2xx status, and only that
};
std::ostream& operator<<(std::ostream& o, const AnswerCase& c) { return o << c.mode; }

class Answers : public NotifyTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, NoRetryNoRedirectAndOneLineWhenNotDelivered) {
  configure(url(start_service(GetParam().mode)), kToken);
  const Sent s = prepare_and_send();
  // Every answer's body echoes the token: printing it would fail above.
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(notify_last_outcome(), GetParam().delivered ? NOTIFY_DELIVERED : NOTIFY_NOT_DELIVERED);
  if (GetParam().delivered) {
    EXPECT_EQ(redact(s.err), "");
  } else {
    ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
    EXPECT_EQ(s.err.rfind("notify: not delivered: the service answered ", 0), 0u) << redact(s.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Answers,
                         ::testing::Values(AnswerCase{"answer", true}, AnswerCase{"last2xx", true},
                                           AnswerCase{"first3xx", false},
                                           AnswerCase{"redirect", false},
                                           AnswerCase{"refuse", false}, AnswerCase{"fail", false}),
                         [](const auto& p) { return std::string(p.param.mode); });

// --- Bounded waits -----------------------------------------------------------------

TEST_F(NotifyTest, NoListenerReturnsAtOnce) {
  // Bound but not listening: the port stays ours, and a connection is refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  configure(url(ntohs(a.sin_port)), kToken);  // default timeouts: 10 s and 30 s

  const Sent s = prepare_and_send();
  close(fd);
  EXPECT_LT(s.seconds, testkit::wall_limit_s(5.0));
  EXPECT_EQ(notify_last_outcome(), NOTIFY_NOT_DELIVERED);
  ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
  EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << redact(s.err);
  EXPECT_EQ(s.err.find("the service answered"), std::string::npos)
      << "no service answered: " << redact(s.err);
}

// A listener with a full accept queue: the kernel drops further SYNs, so a
// connect hangs until the client gives up.
class FullListener {
 public:
  FullListener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 0) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~FullListener() {
    close(filler_);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = socket(AF_INET, SOCK_STREAM, 0);
  int filler_ = socket(AF_INET, SOCK_STREAM, 0);
  int port_ = 0;
};

TEST_F(NotifyTest, ConnectTimeoutBoundsAConnectionNeverAccepted) {
  const FullListener full;
  ASSERT_GT(full.port(), 0);
  configure(url(full.port()), kToken);
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "0.2", 1);
  setenv("BINBOT_NOTIFY_TIMEOUT", "60", 1);

  const Sent s = prepare_and_send();
  EXPECT_GE(s.seconds, 0.15);
  EXPECT_LT(s.seconds, testkit::wall_limit_s(3.0));
  EXPECT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
}

struct StallCase {
  const char* name;
  const char* scheme;
  std::size_t requests;  // that the server read before it stopped answering
};
std::ostream& operator<<(std::ostream& o, const StallCase& c) { return o << c.name; }

class Stalls : public NotifyTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(Stalls, TotalTimeoutBoundsAServerThatNeverAnswers) {
  // The stalling server speaks no TLS: an https client waits for a handshake.
  configure(url(start_service("stall"), GetParam().scheme), kToken);
  // Stretched with the other wall-clock limits: on a loaded emulator the
  // request itself may take longer than 0.3 s to reach the server, and the
  // case is about a server that stops answering after it.
  const double timeout_s = 0.3 * testkit::time_scale();
  setenv("BINBOT_NOTIFY_TIMEOUT", std::to_string(timeout_s).c_str(), 1);

  const Sent s = prepare_and_send();
  EXPECT_GE(s.seconds, timeout_s - 0.05);
  EXPECT_LT(s.seconds, testkit::wall_limit_s(3.0));
  EXPECT_EQ(received().size(), GetParam().requests);
  EXPECT_EQ(notify_last_outcome(), NOTIFY_NOT_DELIVERED);
  ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
  EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << redact(s.err);
  EXPECT_EQ(s.err.find("the service answered"), std::string::npos)
      << "no service answered: " << redact(s.err);
}

INSTANTIATE_TEST_SUITE_P(Servers, Stalls,
                         ::testing::Values(StallCase{"AfterTheRequest", "http", 1},
                                           StallCase{"InTheTlsHandshake", "https", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// A success status is not a delivery when the transfer itself fails after
// it: the answer cut short, or the total timeout reached while waiting for
// the rest of it. The reason given is the transfer's.
struct BrokenCase {
  const char* mode;
  const char* reason;  // a part of libcurl's own words for it
};
std::ostream& operator<<(std::ostream& o, const BrokenCase& c) { return o << c.mode; }

class BrokenAnswers : public NotifyTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenAnswers, AfterA200AreNotDelivered) {
  configure(url(start_service(GetParam().mode)), kToken);
  setenv("BINBOT_NOTIFY_TIMEOUT", "0.5", 1);

  const Sent s = prepare_and_send();
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(notify_last_outcome(), NOTIFY_NOT_DELIVERED);
  ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
  EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << redact(s.err);
  EXPECT_NE(s.err.find(GetParam().reason), std::string::npos) << redact(s.err);
}

INSTANTIATE_TEST_SUITE_P(Transfers, BrokenAnswers,
                         ::testing::Values(BrokenCase{"cut", "remaining to read"},
                                           BrokenCase{"stallbody", "timed out"}),
                         [](const auto& p) { return std::string(p.param.mode); });

// --- A quit while the request is pending -------------------------------------------

enum class Pending { kNotYet, kLookup, kConnect, kTlsHandshake, kTlsHandshakeLargeCaFile, kAnswer };

struct QuitCase {
  const char* name;
  Pending where;  // what the request waits for when quit_flag becomes 1
};
std::ostream& operator<<(std::ostream& o, const QuitCase& c) { return o << c.name; }

class Quit : public NotifyTest, public ::testing::WithParamInterface<QuitCase> {};

// The robot must not stay blind to its quit key for the length of a stalled
// request. Real time, a real server and a real thread: that is what this is.
TEST_P(Quit, AbandonsThePendingRequestWithinAFifthOfASecond) {
  constexpr const char* kStalledHost = "stalled-lookup.test";
  std::optional<FullListener> full;
  std::function<bool()> pending;
  switch (GetParam().where) {
    case Pending::kNotYet:
      configure(url(start_service("answer")), kToken);
      quit_flag = 1;
      break;
    case Pending::kLookup: {
      std::lock_guard<std::mutex> lock(watch::mu);
      watch::stalled_host = kStalledHost;
    }
      configure(std::string("https://") + kStalledHost + "/api/notify", kToken);
      pending = [&] { return watch::looked_up(kStalledHost); };
      break;
    case Pending::kConnect:
      full.emplace();
      ASSERT_GT(full->port(), 0);
      configure(url(full->port()), kToken);
      pending = [] { return watch::connected(); };
      break;
    case Pending::kTlsHandshakeLargeCaFile: {
      // A CA file whose loading takes here about as long as the system's
      // bundle takes on a slow board or under emulation (most of a second): the
      // bundle over again. Under an emulator the bundle alone is that slow.
      std::ifstream bundle("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
      if (!bundle) GTEST_SKIP() << "no system CA bundle to build a large CA file from";
      const std::string certs{std::istreambuf_iterator<char>(bundle), {}};
      const fs::path large = dir_.path / "large-ca.pem";
      std::ofstream out(large, std::ios::binary);
      const int copies =
          testkit::under_emulator() ? 1 : std::max(1, static_cast<int>(20 / testkit::time_scale()));
      for (int i = 0; i < copies; ++i) out << certs;
      out.close();
      setenv("BINBOT_NOTIFY_CA_FILE", large.c_str(), 1);
    }
      [[fallthrough]];
    case Pending::kTlsHandshake:
      // The stalling server speaks no TLS: the client waits for a handshake.
      configure(url(start_service("stall"), "https"), kToken);
      pending = [] { return watch::connected(); };
      break;
    case Pending::kAnswer:
      configure(url(start_service("stall")), kToken);
      pending = [&] { return !service_->requests().empty(); };
      break;
  }
  // Should the quit go unseen, the request still ends, and the test fails
  // after seconds rather than hanging.
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "5", 1);
  setenv("BINBOT_NOTIFY_TIMEOUT", "5", 1);

  std::atomic<bool> quit_set{false};
  Clock::time_point quit_at = Clock::now();
  std::thread key;
  if (pending) {
    key = std::thread([&] {
      const auto give_up = Clock::now() + testkit::wall_limit(std::chrono::seconds(4));
      while (!pending() && Clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      // Well into the wait: past libcurl's own early timers, which would
      // wake a slower poll by chance, and past the steps that follow the
      // connection at once (loading the CA store for the handshake: tens of
      // milliseconds natively, several times that under ThreadSanitizer).
      std::this_thread::sleep_for(testkit::wall_limit(std::chrono::milliseconds(250)));
      quit_at = Clock::now();
      quit_set = true;
      quit_flag = 1;
    });
  }
  const Sent s = prepare_and_send();
  if (key.joinable()) key.join();

  if (pending) {
    ASSERT_TRUE(quit_set);
    EXPECT_LT(std::chrono::duration<double>(s.ended - quit_at).count(), testkit::wall_limit_s(0.2))
        << "the request went on after the quit";
  } else {
    EXPECT_LT(s.seconds, testkit::wall_limit_s(0.2));
    EXPECT_FALSE(watch::connected()) << "a request was begun with quit_flag set";
  }
  if (GetParam().where == Pending::kAnswer) {
    EXPECT_EQ(received().size(), 1u);
  }
  EXPECT_EQ(redact(s.err), "notify: not delivered: given up, quit was requested\n");
  EXPECT_EQ(notify_last_outcome(), NOTIFY_ABANDONED);
}

INSTANTIATE_TEST_SUITE_P(Requests, Quit,
                         ::testing::Values(QuitCase{"AlreadySet", Pending::kNotYet},
                                           QuitCase{"InTheNameLookup", Pending::kLookup},
                                           QuitCase{"InTheConnect", Pending::kConnect},
                                           QuitCase{"InTheTlsHandshake", Pending::kTlsHandshake},
                                           QuitCase{"InTheTlsHandshakeWithALargeCaFile",
                                                    Pending::kTlsHandshakeLargeCaFile},
                                           QuitCase{"WaitingForTheAnswer", Pending::kAnswer}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- TLS --------------------------------------------------------------------------

struct TlsCase {
  const char* name;
  const char* host;     // in the URL; the certificate names 127.0.0.1 only
  const char* ca_file;  // certificate to trust, "" for the system's store
  bool delivered;
};
std::ostream& operator<<(std::ostream& o, const TlsCase& c) { return o << c.name; }

class Tls : public NotifyTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(Tls, CertificateIsVerified) {
  make_certificate(dir_.path, "service");
  make_certificate(dir_.path, "other");
  const TlsCase& c = GetParam();
  configure(url(start_service("answer", "service"), "https", c.host), kToken);
  if (*c.ca_file) setenv("BINBOT_NOTIFY_CA_FILE", (dir_.path / c.ca_file).c_str(), 1);

  const Sent s = prepare_and_send();
  const std::vector<Request> got = received();
  if (c.delivered) {
    EXPECT_EQ(s.err, "");
    ASSERT_EQ(got.size(), 1u);
    expect_authorization(got[0], kToken);
  } else {
    EXPECT_TRUE(got.empty()) << "the token went to an unverified server";
    ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
    EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << redact(s.err);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, Tls,
    ::testing::Values(TlsCase{"TrustedByTheCaSetting", "127.0.0.1", "service.pem", true},
                      TlsCase{"WithoutTheCaSetting", "127.0.0.1", "", false},
                      TlsCase{"SignedByAnotherCa", "127.0.0.1", "other.pem", false},
                      TlsCase{"CaFileThatCannotBeRead", "127.0.0.1", "missing.pem", false},
                      TlsCase{"HostNotInTheCertificate", "localhost", "service.pem", false}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Which URLs may be used -------------------------------------------------------

struct UrlCase {
  const char* url;
  bool attempted;  // a connection is tried (and stopped by the watch)
};
std::ostream& operator<<(std::ostream& o, const UrlCase& c) { return o << c.url; }

class Urls : public NotifyTest, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(Urls, PlainHttpOnlyToLoopbackAndRefusedBeforeAnyConnect) {
  // Every connect below is stopped before it leaves this program, so that
  // not even a wrongly accepted URL sends a packet.
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "connect"), reinterpret_cast<void*>(&connect));
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "getaddrinfo"), reinterpret_cast<void*>(&getaddrinfo));
  watch::reset(true);
  configure(GetParam().url, kToken);

  const Sent s = prepare_and_send();
  std::lock_guard<std::mutex> lock(watch::mu);
  ASSERT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
  if (GetParam().attempted) {
    EXPECT_FALSE(watch::connects.empty());
    EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << redact(s.err);
  } else {
    EXPECT_TRUE(watch::connects.empty()) << watch::connects[0];
    EXPECT_TRUE(watch::lookups.empty()) << watch::lookups[0];
    EXPECT_EQ(s.err.rfind("notify: not sent: ", 0), 0u) << redact(s.err);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Refused, Urls,
    ::testing::Values(UrlCase{"http://192.0.2.1/api/notify", false},
                      UrlCase{"http://10.0.0.1:8080/api/notify", false},
                      UrlCase{"http://128.0.0.1/api/notify", false},
                      UrlCase{"http://example.com/api/notify", false},
                      UrlCase{"http://127.0.0.1.example.com/api/notify", false},
                      UrlCase{"http://localhost.example.com/api/notify", false},
                      UrlCase{"http://[::2]/api/notify", false},
                      UrlCase{"ftp://127.0.0.1/api/notify", false},
                      UrlCase{"file:///etc/hostname", false},
                      UrlCase{"127.0.0.1/api/notify", false}));

INSTANTIATE_TEST_SUITE_P(Accepted, Urls,
                         ::testing::Values(UrlCase{"http://127.0.0.1:9/api/notify", true},
                                           UrlCase{"http://127.200.3.4:9/api/notify", true},
                                           UrlCase{"http://127.1:9/api/notify", true},
                                           UrlCase{"http://localhost:9/api/notify", true},
                                           UrlCase{"HTTP://LocalHost:9/api/notify", true},
                                           UrlCase{"http://[::1]:9/api/notify", true},
                                           UrlCase{"https://192.0.2.1/api/notify", true}));

TEST_F(NotifyTest, RefusalNamesTheHostAndTheRemedy) {
  watch::reset(true);
  configure("http://192.0.2.1/api/notify", kToken);
  EXPECT_EQ(prepare_and_send().err,
            "notify: not sent: plain http is used only for a loopback host, and 192.0.2.1 is not "
            "one; notify_url must be https\n");
}

// --- A proxy named in the environment ----------------------------------------------

// The proxy variables of a user's shell set to the stand-in service, which
// stands in for a proxy and records what reaches it (it answers everything
// with a 500, so no tunnel is ever opened); the variables as they were
// after the test.
class ProxyEnvironment {
 public:
  explicit ProxyEnvironment(const std::string& proxy_url) {
    for (const char* name : kSet) keep(name, proxy_url.c_str());
    for (const char* name : kUnset) keep(name, nullptr);
  }
  ~ProxyEnvironment() {
    for (const auto& [name, value] : kept_)
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
  }
  ProxyEnvironment(const ProxyEnvironment&) = delete;
  ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

 private:
  // libcurl takes http_proxy in lower case only; the others either way.
  static constexpr const char* kSet[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                         "ALL_PROXY"};
  static constexpr const char* kUnset[] = {"no_proxy", "NO_PROXY"};
  void keep(const char* name, const char* value) {
    const char* old = std::getenv(name);
    kept_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> kept_;
};

class Proxy : public NotifyTest {
 protected:
  void SetUp() override {
    NotifyTest::SetUp();
    notify_service::Options o;
    o.mode = "fail";
    proxy_.emplace(o);
    ASSERT_GT(proxy_->port(), 0) << proxy_->log();
    environment_.emplace("http://127.0.0.1:" + std::to_string(proxy_->port()));
  }
  void TearDown() override {
    environment_.reset();
    proxy_.reset();
    NotifyTest::TearDown();
  }
  std::vector<Request> at_the_proxy() const {
    std::vector<Request> out;
    for (const std::string& raw : proxy_->requests()) out.push_back(parse_request(raw));
    return out;
  }
  std::optional<notify_service::Service> proxy_;
  std::optional<ProxyEnvironment> environment_;
};

// No proxy can reach this machine's own loopback, and none may see a token
// sent in plain http.
TEST_F(Proxy, IsBypassedForTheLoopback) {
  configure(url(start_service("answer")), kToken);
  const Sent s = prepare_and_send();
  EXPECT_EQ(redact(s.err), "");
  EXPECT_EQ(notify_last_outcome(), NOTIFY_DELIVERED);
  EXPECT_EQ(received().size(), 1u);
  EXPECT_TRUE(at_the_proxy().empty()) << at_the_proxy()[0].request_line;
}

// Any other host is the proxy's to reach: the request goes there as a
// tunnel to the host, with the token inside it, not in front of the proxy.
TEST_F(Proxy, CarriesAnyOtherHostThroughATunnel) {
  constexpr const char* kHost = "bin.example.test";
  {
    // Should the request go direct, its lookup never reaches a name server.
    std::lock_guard<std::mutex> lock(watch::mu);
    watch::stalled_host = kHost;
  }
  configure(std::string("https://") + kHost + "/api/notify", kToken);
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "1", 1);
  setenv("BINBOT_NOTIFY_TIMEOUT", "2", 1);

  const Sent s = prepare_and_send();
  EXPECT_FALSE(watch::looked_up(kHost)) << "the host was looked up here, not by the proxy";
  const std::vector<Request> got = at_the_proxy();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request_line, std::string("CONNECT ") + kHost + ":443 HTTP/1.1");
  EXPECT_TRUE(lines_named(got[0], "Authorization").empty());
  EXPECT_EQ(notify_last_outcome(), NOTIFY_NOT_DELIVERED);
  EXPECT_EQ(lines_of(s.err).size(), 1u) << redact(s.err);
}

// A setting that would add a header line, or be cut short, is refused
// before any lookup or connection; the message names the setting only.
struct ControlCase {
  const char* name;
  const char* variable;
  std::string value;
};
std::ostream& operator<<(std::ostream& o, const ControlCase& c) { return o << c.name; }

class ControlCharacters : public NotifyTest, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlCharacters, RefuseTheRequestBeforeAnyConnection) {
  watch::reset(true);  // nothing may leave, even if it were wrongly accepted
  configure("http://127.0.0.1:9/api/notify", kToken);
  setenv(GetParam().variable, GetParam().value.c_str(), 1);
  secret(GetParam().value);

  const Sent s = prepare_and_send();
  EXPECT_EQ(redact(s.err), std::string("notify: not sent: ") + GetParam().variable +
                               " holds a control character\n");
  EXPECT_EQ(s.err.find("X-Injected"), std::string::npos) << "the value was shown";
  EXPECT_EQ(notify_last_outcome(), NOTIFY_REFUSED);
  std::lock_guard<std::mutex> lock(watch::mu);
  EXPECT_TRUE(watch::connects.empty());
  EXPECT_TRUE(watch::lookups.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ControlCharacters,
    ::testing::Values(
        ControlCase{"TokenWithAHeaderAfterIt", "BINBOT_NOTIFY_TOKEN", kToken + "\r\nX-Injected: 1"},
        ControlCase{"TokenWithABareCr", "BINBOT_NOTIFY_TOKEN", "ab\rX-Injected: 1"},
        ControlCase{"TokenWithABareLf", "BINBOT_NOTIFY_TOKEN", "ab\nX-Injected: 1"},
        ControlCase{"TokenWithSoh", "BINBOT_NOTIFY_TOKEN", "\x01" + kToken},
        ControlCase{"TokenWithDel", "BINBOT_NOTIFY_TOKEN", kToken + "\x7f"},
        ControlCase{"UrlWithAHeaderAfterIt", "BINBOT_NOTIFY_URL",
                    "http://127.0.0.1:9/api/notify\r\nX-Injected: 1"},
        ControlCase{"UrlWithAnEscape", "BINBOT_NOTIFY_URL", "http://127.0.0.1:9/api/\x1bnotify"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyTest, HttpToIpv6LoopbackIsSent) {
  configure(url(start_service("answer", "", "::1"), "http", "[::1]"), kToken);
  EXPECT_EQ(prepare_and_send().err, "");
  EXPECT_EQ(received().size(), 1u);
}

// --- Settings --------------------------------------------------------------------

struct UnsetCase {
  const char* name;
  bool url_defined_empty;
};
std::ostream& operator<<(std::ostream& o, const UnsetCase& c) { return o << c.name; }

class NotConfigured : public NotifyTest, public ::testing::WithParamInterface<UnsetCase> {};

// In a child process of its own: "once" is once per process.
TEST_P(NotConfigured, SendsNothingAndSaysSoOnce) {
  if (GetParam().url_defined_empty) setenv("BINBOT_NOTIFY_URL", "", 1);
  setenv("BINBOT_NOTIFY_TOKEN", kToken.c_str(), 1);
  const fs::path out = dir_.path / "out", err = dir_.path / "err";
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    for (int i = 0; i < 3; ++i) {
      notify_prepare();
      notify_send();
    }
    std::fflush(nullptr);
    if (!watch::connects.empty() || !watch::lookups.empty()) _exit(1);
    _exit(notify_last_outcome() == NOTIFY_NOT_CONFIGURED ? 0 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "a connection or a lookup was made";
  EXPECT_NE(WEXITSTATUS(status), 2) << "the outcome is not NOTIFY_NOT_CONFIGURED";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_all(out), "");
  EXPECT_EQ(read_all(err), "notify: notifications are not configured (no notify_url set)\n");
}

INSTANTIATE_TEST_SUITE_P(Url, NotConfigured,
                         ::testing::Values(UnsetCase{"Unset", false}, UnsetCase{"Empty", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyTest, SettingsFileFillsWhatTheEnvironmentLeavesUnset) {
  const int port = start_service("answer");
  const fs::path file = dir_.path / "binbot.conf";
  std::ofstream(file) << "# robot settings\nnotify_url = " << url(port)
                      << "\nnotify_token = from-the-file\n";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  secret("from-the-file");
  FdCapture err(2);
  ASSERT_EQ(notify_load_config(file.c_str()), 0);
  EXPECT_EQ(redact(err.stop()), "");

  prepare_and_send();
  setenv("BINBOT_NOTIFY_TOKEN", "from-the-environment", 1);
  secret("from-the-environment");
  prepare_and_send();

  const std::vector<Request> got = received();
  ASSERT_EQ(got.size(), 2u);
  expect_authorization(got[0], "from-the-file");
  expect_authorization(got[1], "from-the-environment");
}

TEST_F(NotifyTest, UnusableTimeoutSendsNothingAndSaysWhich) {
  configure(url(start_service("answer")), kToken);
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "0", 1);
  const Sent s = prepare_and_send();
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(s.err,
            "notify: not sent: BINBOT_NOTIFY_CONNECT_TIMEOUT must be a number of seconds above 0, "
            "at most 3600\n");
}

}  // namespace
