/* server.cpp -- the campaign's loopback notification service. */
#include "campaign/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "sim/base/splitmix.h"
#include "sim/program/stop_signals.h"

namespace campaign {

namespace {

// Width of the run number at the head of a token. token_for() writes it and serve() reads it back,
// so both must use this constant.
constexpr int kJobDigits = 12;

// Binds to port 0, so the kernel picks a free port, which getsockname() then reads back. The port
// is stored only on success; on failure the socket is closed and -1 returned. The caller owns the
// descriptor.
int listener(bool listening, int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && listen(fd, 256) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Reads until the end of the request head (and the body that its
// Content-Length announces), or until the peer goes quiet for 2 s.
std::string read_request(int fd) {
  std::string in;
  std::size_t body_end = std::string::npos;
  char buf[4096];
  while (in.size() < 65536) {
    // Checked before waiting, so a complete request is answered at once instead of after the 2 s
    // of quiet.
    if (body_end != std::string::npos && in.size() >= body_end) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
    const std::size_t head = in.find("\r\n\r\n");
    if (head != std::string::npos && body_end == std::string::npos) {
      std::size_t length = 0;
      const std::size_t cl = in.find("Content-Length: ");
      // The name must be found before the blank line, so the same text inside a body is not taken
      // for the header. 16 is the length of the name with its colon and blank.
      if (cl != std::string::npos && cl < head) length = std::stoul(in.substr(cl + 16));
      // Without a Content-Length the body counts as empty. With the blank line at offset 200 and a
      // length of 50, the request is complete at 200 + 4 + 50 = 254 bytes.
      body_end = head + 4 + length;
    }
  }
  return in;
}

// Loops because send() may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
// error return; a SIGPIPE would by default end the whole server process.
void send_all(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Handles one connection on its own thread and owns fd, which it closes on each path. The request
// is counted before the answer goes out, so a client that has its answer can rely on the counters
// being up to date.
void serve(int fd, Fault kind, Seen* seen, std::size_t runs, int ok_port) {
  if (kind == Fault::kServiceRefusing) {
    linger l{1, 0};  // a reset, not an orderly close
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
    return;
  }
  const std::string req = read_request(fd);
  const std::size_t auth = req.find("Authorization: Bearer ");
  std::uint64_t job = 0;
  bool ok = req.rfind("POST /api/notify ", 0) == 0 && auth != std::string::npos;
  std::string token;
  if (ok) {
    const std::size_t start = auth + 22;
    const std::size_t end = req.find("\r\n", start);
    token = req.substr(start, end == std::string::npos ? 0 : end - start);
    // The header's value is the token followed by one blank.
    ok = token.size() > kJobDigits + 1 && token.back() == ' ';
    if (ok) {
      token.pop_back();
      job = std::strtoull(token.substr(0, kJobDigits).c_str(), nullptr, 10);
      // The range check comes first, because job is used as an index into seen. Comparing the
      // whole token then rejects a request that merely begins with a valid run number.
      ok = job < runs && token == token_for(job);
    }
  }
  if (!ok) {
    // A request that names no run of this campaign is counted apart.
    seen[job < runs ? job : runs].malformed.fetch_add(1);
  } else {
    seen[job].requests.fetch_add(1);
    const std::size_t head = req.find("\r\n\r\n");
    // The search starts at the end of the head, so the token in the Authorization header is not
    // mistaken for one in the message.
    if (head != std::string::npos && req.find(token, head) != std::string::npos)
      seen[job].token_in_body.fetch_add(1);
  }
  const std::string ok_answer =
      "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
  switch (kind) {
    case Fault::kServiceOk:
      send_all(fd, ok_answer);
      break;
    case Fault::kService500:
      send_all(
          fd,
          "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    case Fault::kServiceRedirect:
      // Leads to the port that answers 200. A client that repeats its POST there with the token is
      // counted a second time for the same run.
      send_all(fd, "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(ok_port) +
                       "/api/notify\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      break;
    case Fault::kServiceSlow:
      for (char c : ok_answer) {
        if (send(fd, &c, 1, MSG_NOSIGNAL) != 1) break;
        pollfd p{fd, POLLIN, 0};
        // The poll is both the one-second pause between bytes and the watch for the client's end.
        // At 59 bytes, the full answer takes about a minute.
        if (poll(&p, 1, 1000) > 0) break;  // the client gave up and closed
      }
      break;
    default: {
      // Stalled: hold the connection until the client gives up.
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 60000);
      break;
    }
  }
  close(fd);
}

}  // namespace

// A pure function of the run number, so the server can recompute a token instead of keeping a
// list. Run 7 gives 000000000007 followed by 31 characters from a chain of hashes, 43 in all.
std::string token_for(std::uint64_t job) {
  static const char kAlnum[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  char digits[kJobDigits + 1];
  std::snprintf(digits, sizeof digits, "%0*llu", kJobDigits, static_cast<unsigned long long>(job));
  std::string t = digits;
  std::uint64_t h = sim::splitmix(job ^ 0x70c3e5ull);
  while (t.size() < 43) {
    t += kAlnum[h % 62];
    h = sim::splitmix(h);
  }
  return t;
}

// The two kinds left out never get as far as reading a request: one port does not listen, the
// other resets the connection first.
bool NotifyServer::counts_requests(Fault kind) {
  return kind == Fault::kServiceOk || kind == Fault::kService500 ||
         kind == Fault::kServiceRedirect || kind == Fault::kServiceSlow ||
         kind == Fault::kServiceStalled;
}

// The order matters: the shared memory and the ports must exist before the fork, so that both
// processes see the same counters and the parent knows the port numbers for url().
bool NotifyServer::start(std::size_t runs) {
  runs_ = runs;
  // One more than the runs: for requests that name none of them.
  void* mem = mmap(nullptr, sizeof(Seen) * (runs + 1), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return false;
  seen_ = static_cast<Seen*>(mem);
  for (std::size_t i = 0; i <= runs; ++i) new (&seen_[i]) Seen{};

  int fds[kFaultKinds];
  for (int k = 0; k < kFaultKinds; ++k) {
    fds[k] = -1;
    const Fault f = static_cast<Fault>(k);
    if (!is_service(f)) continue;
    // Down: a port that is bound, so nobody else takes it, but not listening.
    fds[k] = listener(f != Fault::kServiceDown, &port_[k]);
    if (fds[k] < 0) return false;
  }
  // Buffered output would otherwise be copied into the child and could be written twice.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    sim::stop_signals_default();  // its parent stops it with SIGTERM
    const int ok_port = port_[static_cast<int>(Fault::kServiceOk)];
    std::vector<std::thread> loops;
    for (int k = 0; k < kFaultKinds; ++k) {
      const Fault f = static_cast<Fault>(k);
      if (!is_service(f) || f == Fault::kServiceDown) continue;
      // One accepting thread per port and one more per connection, so a slow or stalled client
      // holds up nobody else. fd and f are captured by value because they change or end with each
      // pass of the loop.
      loops.emplace_back([fd = fds[k], f, this, ok_port] {
        for (;;) {
          const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (c < 0) continue;
          std::thread(serve, c, f, seen_, runs_, ok_port).detach();
        }
      });
    }
    // The server ends with its parent.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Must not return: the child would go on as a second campaign, and destroying the joinable
    // threads in loops would terminate it.
    for (;;) pause();
  }
  // The child has its own copies, which keep the ports open, including the bound one that does not
  // listen.
  for (int k = 0; k < kFaultKinds; ++k)
    if (fds[k] >= 0) close(fds[k]);
  return true;
}

// The check on pid_ matters, since kill() with -1 would signal every process it may reach. It also
// makes a second call harmless. The counters stay mapped, so they can still be read afterwards.
void NotifyServer::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

std::string NotifyServer::url(Fault kind) const {
  if (!is_service(kind)) return {};
  return "http://127.0.0.1:" + std::to_string(port_[static_cast<int>(kind)]) + "/api/notify";
}

}  // namespace campaign
