/* server.h -- the notification service the campaign talks to: a loopback
 * HTTP server in a process of its own, with one port per behaviour (answers,
 * refuses, fails, redirects, dribbles, stalls) and one where nothing listens.
 *
 * Each request carries its run's own token, so the server can tell which
 * run it came from; what it saw is kept in memory shared with the campaign.
 */
#ifndef BINBOT_CAMPAIGN_SERVER_H
#define BINBOT_CAMPAIGN_SERVER_H

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "campaign/scenario.h"

namespace campaign {

// What the server saw of one run's requests.
struct Seen {
  std::atomic<int> requests;       // complete request heads with a run's token
  std::atomic<int> token_in_body;  // the token showed up in the message
  std::atomic<int> malformed;      // a request that was not the notification
};

// The token of run `job`: 43 letters and digits, the run's number first.
std::string token_for(std::uint64_t job);

class NotifyServer {
 public:
  // Room for runs 0 .. runs-1. Forks the server process.
  bool start(std::size_t runs);
  void stop();
  // The URL of a service fault, or "" when it is not a service fault.
  std::string url(Fault kind) const;
  const Seen& seen(std::uint64_t job) const { return seen_[job]; }
  // Requests with a token of no run of this campaign.
  int unattributed() const { return seen_[runs_].malformed.load(); }
  std::size_t capacity() const { return runs_; }
  // Service kinds at which a request reaches the server and is counted.
  static bool counts_requests(Fault kind);

 private:
  pid_t pid_ = -1;
  Seen* seen_ = nullptr;
  std::size_t runs_ = 0;
  int port_[kFaultKinds] = {};
};

}  // namespace campaign

#endif
