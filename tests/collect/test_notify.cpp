/* test_notify.cpp -- the full-bin notification against a real HTTP(S) server
 * on loopback (notify_server.py, started per test): the request byte for
 * byte, one request per send, the bounded waits, TLS verification, the
 * refusal of plain http to any other host, and the token in none of the
 * program's output. */
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "collect/notify.h"
#include "tests/testkit/wall_clock.h"

extern char** environ;

// ---------------------------------------------------------------------------
// Network calls watched. Defined in the program itself, these come before
// libc's in every library's symbol lookup, libcurl's included: a test sees
// each connection attempt and name lookup, and can stop an attempt before a
// single packet leaves.

namespace watch {

std::mutex mu;
std::vector<std::string> connects;  // "address port"
std::vector<std::string> lookups;   // host names
std::atomic<bool> block{false};

void reset(bool block_connects) {
  std::lock_guard<std::mutex> lock(mu);
  connects.clear();
  lookups.clear();
  block = block_connects;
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
    std::lock_guard<std::mutex> lock(watch::mu);
    watch::lookups.push_back(node ? node : "");
  }
  using Fn = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, res);
}

namespace {

namespace fs = std::filesystem;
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

// The stand-in service, a child process; killed and reaped when stopped.
class Server {
 public:
  ~Server() { stop(); }

  // Returns the port it listens on, or 0.
  int start(const fs::path& dir, const std::string& mode, const std::string& cert_name = "",
            const std::string& host = "127.0.0.1") {
    std::vector<std::string> args = {"/usr/bin/python3", NOTIFY_SERVER_SCRIPT};
    args.insert(args.end(), {"--dir", dir.string(), "--mode", mode, "--host", host});
    if (!cert_name.empty()) {
      args.insert(args.end(), {"--cert", (dir / (cert_name + ".pem")).string(), "--key",
                               (dir / (cert_name + ".key")).string()});
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC)) return 0;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    log_ = dir / "server.log";
    posix_spawn_file_actions_addopen(&fa, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = argv_of(args);
    const int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];  // closing it ends the server, should this program die first
    if (rc != 0) {
      pid_ = -1;
      close(out[0]);
      return 0;
    }
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto deadline = Clock::now() + testkit::wall_limit(std::chrono::seconds(20));
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      if (poll(&p, 1, 200) <= 0) continue;
      char buf[64];
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    return std::atoi(line.c_str());
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
  }

  std::string log() const { return read_all(log_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  fs::path log_;
};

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

// Captures what is written to one file descriptor.
class FdCapture {
 public:
  explicit FdCapture(int fd) : fd_(fd) {
    std::fflush(nullptr);
    char path[] = "/tmp/binbot-capture-XXXXXX";
    file_ = mkstemp(path);
    unlink(path);
    saved_ = dup(fd_);
    dup2(file_, fd_);
  }
  std::string stop() {
    std::fflush(nullptr);
    dup2(saved_, fd_);
    close(saved_);
    std::string out;
    char buf[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, buf, sizeof buf)) > 0;)
      out.append(buf, static_cast<size_t>(n));
    close(file_);
    return out;
  }

 private:
  int fd_, file_, saved_;
};

// --- The fixture --------------------------------------------------------------

struct Sent {
  std::string out, err;
  double seconds = 0;
};

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kEnv) unsetenv(name);
    notify_load_config(nullptr);
    watch::reset(false);
  }
  void TearDown() override {
    server_.stop();
    for (const char* name : kEnv) unsetenv(name);
    notify_load_config(nullptr);
  }

  int start_server(const std::string& mode, const std::string& cert = "",
                   const std::string& host = "127.0.0.1") {
    const int port = server_.start(dir_.path, mode, cert, host);
    EXPECT_GT(port, 0) << server_.log();
    return port;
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

  // Prepares and sends with stdout and stderr captured. stdout must stay
  // empty (it carries only the routines' log) and no secret may appear in
  // either stream, whatever happened to the request.
  Sent prepare_and_send() {
    FdCapture out(1), err(2);
    const auto t0 = Clock::now();
    notify_prepare();
    notify_send();
    Sent s;
    s.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    s.err = err.stop();
    s.out = out.stop();
    EXPECT_EQ(s.out, "");
    for (const std::string& secret : secrets_) {
      EXPECT_EQ(s.out.find(secret), std::string::npos);
      EXPECT_EQ(s.err.find(secret), std::string::npos) << "stderr: " << s.err;
    }
    return s;
  }

  std::vector<Request> received() const {
    std::vector<Request> out;
    for (int n = 1; fs::exists(dir_.path / ("request-" + std::to_string(n))); ++n)
      out.push_back(parse_request(read_all(dir_.path / ("request-" + std::to_string(n)))));
    return out;
  }

  TempDir dir_;
  Server server_;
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
  configure(url(start_server("answer")), token);
  const Sent s = prepare_and_send();
  EXPECT_EQ(s.err, "");

  const std::vector<Request> got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].request_line, "POST /api/notify HTTP/1.1");
  EXPECT_EQ(lines_named(got[0], "Authorization"),
            std::vector<std::string>{"Authorization: Bearer " + token + " "});
  const std::vector<Part> parts = form_parts(got[0]);
  ASSERT_EQ(parts.size(), 1u) << got[0].body;
  EXPECT_EQ(parts[0].head, "Content-Disposition: form-data; name=\"message\"");
  EXPECT_EQ(parts[0].value, kMessageBytes);
}

INSTANTIATE_TEST_SUITE_P(Tokens, RequestBytes,
                         ::testing::Values(TokenCase{"LettersAndDigits", kToken},
                                           TokenCase{"ShellSpecials",
                                                     R"( a"b 'c' $HOME;d\e\\ `f` ")"},
                                           TokenCase{"Empty", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyTest, EachSendIsOneRequestFromThePreparedSettings) {
  const int port = start_server("answer");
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
  const std::string first = "Authorization: Bearer " + kToken + " ";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lines_named(got[i], "Authorization")[0], first) << i;
  EXPECT_EQ(lines_named(got[3], "Authorization")[0], "Authorization: Bearer second ");
}

// --- The service's answer: used for one line on stderr, nothing more ------------

struct AnswerCase {
  const char* mode;
  bool delivered;
};
std::ostream& operator<<(std::ostream& o, const AnswerCase& c) { return o << c.mode; }

class Answers : public NotifyTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, NoRetryNoRedirectAndOneLineWhenNotDelivered) {
  configure(url(start_server(GetParam().mode)), kToken);
  const Sent s = prepare_and_send();
  // Every answer's body echoes the token: printing it would fail above.
  EXPECT_EQ(received().size(), 1u);
  if (GetParam().delivered) {
    EXPECT_EQ(s.err, "");
  } else {
    ASSERT_EQ(lines_of(s.err).size(), 1u) << s.err;
    EXPECT_EQ(s.err.rfind("notify: not delivered: the service answered ", 0), 0u) << s.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, Answers,
                         ::testing::Values(AnswerCase{"answer", true}, AnswerCase{"refuse", false},
                                           AnswerCase{"fail", false},
                                           AnswerCase{"redirect", false}),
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
  ASSERT_EQ(lines_of(s.err).size(), 1u) << s.err;
  EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << s.err;
}

TEST_F(NotifyTest, ConnectTimeoutBoundsAConnectionNeverAccepted) {
  // A listener with a full accept queue: the kernel drops further SYNs, so a
  // connect hangs until the client gives up.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  configure(url(ntohs(a.sin_port)), kToken);
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "0.5", 1);
  setenv("BINBOT_NOTIFY_TIMEOUT", "60", 1);

  const Sent s = prepare_and_send();
  close(filler);
  close(listener);
  EXPECT_GE(s.seconds, 0.4);
  EXPECT_LT(s.seconds, testkit::wall_limit_s(5.0));
  EXPECT_EQ(lines_of(s.err).size(), 1u) << s.err;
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
  configure(url(start_server("stall"), GetParam().scheme), kToken);
  setenv("BINBOT_NOTIFY_TIMEOUT", "1", 1);

  const Sent s = prepare_and_send();
  EXPECT_GE(s.seconds, 0.9);
  EXPECT_LT(s.seconds, testkit::wall_limit_s(5.0));
  EXPECT_EQ(received().size(), GetParam().requests);
  ASSERT_EQ(lines_of(s.err).size(), 1u) << s.err;
  EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << s.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, Stalls,
                         ::testing::Values(StallCase{"AfterTheRequest", "http", 1},
                                           StallCase{"InTheTlsHandshake", "https", 0}),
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
  configure(url(start_server("answer", "service"), "https", c.host), kToken);
  if (*c.ca_file) setenv("BINBOT_NOTIFY_CA_FILE", (dir_.path / c.ca_file).c_str(), 1);

  const Sent s = prepare_and_send();
  const std::vector<Request> got = received();
  if (c.delivered) {
    EXPECT_EQ(s.err, "");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(lines_named(got[0], "Authorization")[0], "Authorization: Bearer " + kToken + " ");
  } else {
    EXPECT_TRUE(got.empty()) << "the token went to an unverified server";
    ASSERT_EQ(lines_of(s.err).size(), 1u) << s.err;
    EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << s.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, Tls,
    ::testing::Values(TlsCase{"TrustedByTheCaSetting", "127.0.0.1", "service.pem", true},
                      TlsCase{"WithoutTheCaSetting", "127.0.0.1", "", false},
                      TlsCase{"SignedByAnotherCa", "127.0.0.1", "other.pem", false},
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
  ASSERT_EQ(lines_of(s.err).size(), 1u) << s.err;
  if (GetParam().attempted) {
    EXPECT_FALSE(watch::connects.empty());
    EXPECT_EQ(s.err.rfind("notify: not delivered: ", 0), 0u) << s.err;
  } else {
    EXPECT_TRUE(watch::connects.empty()) << watch::connects[0];
    EXPECT_TRUE(watch::lookups.empty()) << watch::lookups[0];
    EXPECT_EQ(s.err.rfind("notify: not sent: ", 0), 0u) << s.err;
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

TEST_F(NotifyTest, HttpToIpv6LoopbackIsSent) {
  configure(url(start_server("answer", "", "::1"), "http", "[::1]"), kToken);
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
    _exit(watch::connects.empty() && watch::lookups.empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a connection or a lookup was made";
  EXPECT_EQ(read_all(out), "");
  EXPECT_EQ(read_all(err), "notify: notifications are not configured (no notify_url set)\n");
}

INSTANTIATE_TEST_SUITE_P(Url, NotConfigured,
                         ::testing::Values(UnsetCase{"Unset", false}, UnsetCase{"Empty", true}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(NotifyTest, SettingsFileFillsWhatTheEnvironmentLeavesUnset) {
  const int port = start_server("answer");
  const fs::path file = dir_.path / "binbot.conf";
  std::ofstream(file) << "# robot settings\nnotify_url = " << url(port)
                      << "\nnotify_token = from-the-file\n";
  secret("from-the-file");
  FdCapture err(2);
  ASSERT_EQ(notify_load_config(file.c_str()), 0);
  EXPECT_EQ(err.stop(), "");

  prepare_and_send();
  setenv("BINBOT_NOTIFY_TOKEN", "from-the-environment", 1);
  secret("from-the-environment");
  prepare_and_send();

  const std::vector<Request> got = received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(lines_named(got[0], "Authorization")[0], "Authorization: Bearer from-the-file ");
  EXPECT_EQ(lines_named(got[1], "Authorization")[0], "Authorization: Bearer from-the-environment ");
}

TEST_F(NotifyTest, UnusableTimeoutSendsNothingAndSaysWhich) {
  configure(url(start_server("answer")), kToken);
  setenv("BINBOT_NOTIFY_CONNECT_TIMEOUT", "0", 1);
  const Sent s = prepare_and_send();
  EXPECT_TRUE(received().empty());
  EXPECT_EQ(s.err,
            "notify: not sent: BINBOT_NOTIFY_CONNECT_TIMEOUT must be a number of seconds above 0, "
            "at most 3600\n");
}

}  // namespace
