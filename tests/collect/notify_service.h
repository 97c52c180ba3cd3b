/* notify_service.h -- the stand-in push-notification service of the tests
 * (notify_server.py) as a child process: started on a loopback port, killed
 * and reaped when it goes, its requests kept byte for byte. */
#ifndef BINBOT_TESTS_COLLECT_NOTIFY_SERVICE_H
#define BINBOT_TESTS_COLLECT_NOTIFY_SERVICE_H

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace notify_service {

struct Options {
  // answer (200), refuse (401), fail (500), redirect (302), last2xx (299),
  // first3xx (300), stall (reads the request, never answers), cut (a 200
  // whose body it cuts short by closing) or stallbody (a 200 whose body
  // never comes).
  std::string mode = "answer";
  // A certificate and its key (PEM): the service speaks TLS.
  std::filesystem::path cert, key;
  std::string host = "127.0.0.1";  // the address it listens on
};

class Service {
 public:
  // Starts the service; its requests land in dir, or in a directory of its
  // own (removed with it) when dir is empty. port() is 0 when it did not
  // come up.
  explicit Service(const Options& options = {}, const std::filesystem::path& dir = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  int port() const { return port_; }
  // The endpoint, e.g. http://127.0.0.1:PORT/api/notify.
  std::string url(const std::string& scheme = "http", const std::string& host = "127.0.0.1") const;
  // The raw bytes of every request that has arrived, in order.
  std::vector<std::string> requests() const;
  // What the service wrote on stderr (why it did not start, say).
  std::string log() const;

 private:
  std::filesystem::path dir_;
  bool own_dir_ = false;
  pid_t pid_ = -1;
  int stdin_ = -1;  // the service ends when this closes, however the test ends
  int port_ = 0;
};

}  // namespace notify_service

#endif
