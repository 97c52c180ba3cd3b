/* notify.cpp -- the full-bin report: one HTTPS POST with a bearer token and a
 * one-field multipart form, made in-process with libcurl.
 *
 * In-process, because a client program would carry the token in its
 * argument list, readable by every local user in the process table. The
 * token goes into no message of this module, and the service's answer is
 * thrown away rather than printed among the routines' log lines. Every wait
 * is bounded (connect and total timeouts), redirects are not followed, TLS
 * certificates are always verified, and plain http is used only when the
 * endpoint is this machine's own loopback. */
#include "collect/notify.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "collect/notify_settings.h"

namespace {

// The message: the bin is full of rubbish, with a blank on either side.
constexpr char kMessage[] = " ゴミが一杯だよ ";

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

struct Prepared {
  bool configured = false;
  std::string refusal;  // set: send says why and sends nothing
  Url url;              // the parsed URL whose host was checked is the one used
  bool loopback = false;
  std::string header;
  std::string ca_file;
  long connect_timeout_ms = 0;
  long timeout_ms = 0;
};

Prepared prepared;
bool said_not_configured = false;

void curl_start() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

std::string url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  std::string out;
  if (curl_url_get(u, part, &text, 0) == CURLUE_OK && text) out = text;
  curl_free(text);
  return out;
}

// 127.0.0.0/8, ::1 and localhost. libcurl has already brought numeric forms
// such as 127.1 or 2130706433 to dotted quads, and answers localhost itself
// without asking a name server.
bool is_loopback(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  return false;
}

// Empty when the URL may be used; otherwise why not.
std::string check_url(const std::string& text, Url* url, bool* loopback) {
  Url u(curl_url());
  if (!u) return "libcurl could not start";
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return "notify_url is not a URL";
  const std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  const std::string host = url_part(u.get(), CURLUPART_HOST);
  *loopback = is_loopback(host);
  if (scheme == "http" && !*loopback)
    return "plain http is used only for a loopback host, and " + host +
           " is not one; notify_url must be https";
  if (scheme != "https" && scheme != "http") return "notify_url must be an https URL";
  *url = std::move(u);
  return {};
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

extern "C" void notify_prepare(void) {
  curl_start();
  const notify_settings::Settings s =
      notify_settings::resolve(notify_settings::loaded_file(),
                               [](const char* name) -> const char* { return std::getenv(name); });
  Prepared p;
  p.configured = !s.url.empty();
  p.header = "Authorization: Bearer " + s.token + " ";
  p.ca_file = s.ca_file;
  p.connect_timeout_ms = s.connect_timeout_ms;
  p.timeout_ms = s.timeout_ms;
  p.refusal = s.problem;
  if (p.configured && p.refusal.empty()) p.refusal = check_url(s.url, &p.url, &p.loopback);
  prepared = std::move(p);
}

extern "C" void notify_send(void) {
  if (!prepared.configured) {
    if (!said_not_configured)
      std::fputs("notify: notifications are not configured (no notify_url set)\n", stderr);
    said_not_configured = true;
    return;
  }
  if (!prepared.refusal.empty()) {
    std::fprintf(stderr, "notify: not sent: %s\n", prepared.refusal.c_str());
    return;
  }

  CURL* curl = curl_easy_init();
  if (!curl) {
    std::fputs("notify: not sent: libcurl could not start\n", stderr);
    return;
  }
  curl_mime* form = curl_mime_init(curl);
  curl_mimepart* field = curl_mime_addpart(form);
  curl_mime_name(field, "message");
  curl_mime_data(field, kMessage, CURL_ZERO_TERMINATED);
  curl_slist* headers = curl_slist_append(nullptr, prepared.header.c_str());
  char error[CURL_ERROR_SIZE] = "";

  curl_easy_setopt(curl, CURLOPT_CURLU, prepared.url.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, prepared.connect_timeout_ms);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, prepared.timeout_ms);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!prepared.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, prepared.ca_file.c_str());
  // A proxy cannot reach this machine's loopback, and must not see a
  // plain-http token.
  if (prepared.loopback) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (rc != CURLE_OK)
    std::fprintf(stderr, "notify: not delivered: %s\n", *error ? error : curl_easy_strerror(rc));
  else if (status < 200 || status > 299)
    std::fprintf(stderr, "notify: not delivered: the service answered %ld\n", status);

  curl_easy_cleanup(curl);
  curl_mime_free(form);
  curl_slist_free_all(headers);
}
