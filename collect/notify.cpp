/* notify.cpp -- the full-bin report: one HTTPS POST with a bearer token and a
 * one-field multipart form, made in-process with libcurl.
 *
 * In-process, because a client program would carry the token in its
 * argument list, readable by every local user in the process table. The
 * token goes into no message of this module, and the service's answer is
 * thrown away rather than printed among the routines' log lines. Every wait
 * is bounded (connect and total timeouts), redirects are not followed, TLS
 * certificates are always verified, and plain http is used only when the
 * endpoint is this machine's own loopback.
 *
 * The request runs on the routine's thread, where the full-bin pass puts it,
 * through libcurl's multi interface in short polls: between two polls the
 * quit flag is looked at, so a stalled service cannot keep a quit waiting.
 * (libcurl's progress callback can go a second without a call while a
 * transfer is idle, too slow for that.) One step of a transfer would still
 * block: libcurl loads the CA store (a bundle of well over a hundred
 * certificates) inside the step that begins the TLS handshake, seconds on a
 * slow board or under emulation. So the store is loaded once, when the
 * request is prepared, and each handshake is handed that store. */
#include "collect/notify.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "collect/notify_settings_internal.h"
#include "common/robot.h"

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

// Longest wait in one poll: a quit is seen within this, plus the time of
// one step of the transfer, which never blocks.
constexpr int kPollMs = 50;

struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};

// The certificates a handshake trusts, as libcurl would load them itself:
// the CA file (notify_ca_file, else libcurl's built-in bundle) and libcurl's
// built-in CA folder, whose certificates are looked up as a handshake needs
// them. Kept for the process, and loaded again only for another CA file.
struct CaStore {
  bool loaded = false;
  std::string ca_file;  // the setting it was loaded for ("" = built-in)
  std::unique_ptr<X509_STORE, StoreFree> store;
  std::string problem;  // set: the store cannot be used, and why
};

Prepared prepared;
CaStore ca_store;
bool said_not_configured = false;
notify_outcome last_outcome = NOTIFY_NO_SEND;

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

// libcurl's built-in CA bundle or folder (CURLINFO_CAINFO, _CAPATH), or "".
std::string builtin_ca(CURLINFO what) {
  const std::unique_ptr<CURL, void (*)(CURL*)> probe(curl_easy_init(), curl_easy_cleanup);
  char* path = nullptr;
  if (!probe || curl_easy_getinfo(probe.get(), what, &path) != CURLE_OK || !path) return {};
  return path;
}

void load_ca_store(const std::string& ca_file) {
  if (ca_store.loaded && ca_store.ca_file == ca_file) return;
  CaStore s;
  s.loaded = true;
  s.ca_file = ca_file;
  s.store.reset(X509_STORE_new());
  const std::string file = ca_file.empty() ? builtin_ca(CURLINFO_CAINFO) : ca_file;
  const std::string folder = builtin_ca(CURLINFO_CAPATH);
  if (!s.store) {
    s.problem = "no memory for the CA store";
  } else if (!file.empty() && X509_STORE_load_file(s.store.get(), file.c_str()) != 1) {
    // libcurl's own words for the same failure.
    s.problem = "error setting certificate file: " + file;
  } else if (!folder.empty() && X509_STORE_load_path(s.store.get(), folder.c_str()) != 1) {
    s.problem = "error setting certificate path: " + folder;
  } else {
    // As libcurl sets them: the trusted store first when a chain is built,
    // and a certificate in it trusted without its issuer.
    X509_STORE_set_flags(s.store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  }
  ca_store = std::move(s);
}

CURLcode use_ca_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(store));
  return CURLE_OK;
}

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
  if (p.url && url_part(p.url.get(), CURLUPART_SCHEME) == "https") load_ca_store(p.ca_file);
  prepared = std::move(p);
}

namespace {

struct EasyFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiFree {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct MimeFree {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};
struct ListFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Runs the transfer to its end, or until quit_flag reads 1 (then *quit).
CURLcode run(CURLM* multi, CURL* curl, bool* quit) {
  *quit = false;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode result = CURLE_OK;
  for (int running = 1; running;) {
    if (quit_flag == 1) {
      *quit = true;
      break;
    }
    if (curl_multi_perform(multi, &running) != CURLM_OK ||
        (running && curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK)) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  int left = 0;
  while (CURLMsg* m = curl_multi_info_read(multi, &left))
    if (m->msg == CURLMSG_DONE && m->easy_handle == curl) result = m->data.result;
  curl_multi_remove_handle(multi, curl);
  return result;
}

}  // namespace

extern "C" void notify_send(void) {
  if (!prepared.configured) {
    if (!said_not_configured)
      std::fputs("notify: notifications are not configured (no notify_url set)\n", stderr);
    said_not_configured = true;
    last_outcome = NOTIFY_NOT_CONFIGURED;
    return;
  }
  if (!prepared.refusal.empty()) {
    std::fprintf(stderr, "notify: not sent: %s\n", prepared.refusal.c_str());
    last_outcome = NOTIFY_REFUSED;
    return;
  }
  last_outcome = NOTIFY_NOT_DELIVERED;
  const bool https = url_part(prepared.url.get(), CURLUPART_SCHEME) == "https";
  if (https && !ca_store.problem.empty()) {
    std::fprintf(stderr, "notify: not delivered: %s\n", ca_store.problem.c_str());
    return;
  }

  std::unique_ptr<CURL, EasyFree> curl(curl_easy_init());
  const std::unique_ptr<CURLM, MultiFree> multi(curl_multi_init());
  if (!curl || !multi) {
    std::fputs("notify: not delivered: libcurl could not start\n", stderr);
    return;
  }
  const std::unique_ptr<curl_mime, MimeFree> form(curl_mime_init(curl.get()));
  curl_mimepart* field = curl_mime_addpart(form.get());
  curl_mime_name(field, "message");
  curl_mime_data(field, kMessage, CURL_ZERO_TERMINATED);
  const std::unique_ptr<curl_slist, ListFree> headers(
      curl_slist_append(nullptr, prepared.header.c_str()));
  char error[CURL_ERROR_SIZE] = "";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_CURLU, prepared.url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, prepared.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, prepared.timeout_ms);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // The store loaded beforehand, where libcurl's TLS library takes it (an
  // OpenSSL build does); libcurl then loads none itself. Otherwise libcurl
  // loads the CA file inside the handshake's first step, as it always does.
  if (https && ca_store.store && ca_store.problem.empty() &&
      curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, use_ca_store) == CURLE_OK) {
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, ca_store.store.get());
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  } else if (!prepared.ca_file.empty()) {
    curl_easy_setopt(c, CURLOPT_CAINFO, prepared.ca_file.c_str());
  }
  // A proxy cannot reach this machine's loopback, and must not see a
  // plain-http token.
  if (prepared.loopback) curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  // An abandoned name lookup is left to finish on its own thread rather
  // than waited for.
  curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);

  bool quit = false;
  const CURLcode rc = run(multi.get(), c, &quit);
  long status = 0;
  if (rc == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (quit) {
    std::fputs("notify: not delivered: given up, quit was requested\n", stderr);
    last_outcome = NOTIFY_ABANDONED;
  } else if (rc != CURLE_OK) {
    std::fprintf(stderr, "notify: not delivered: %s\n", *error ? error : curl_easy_strerror(rc));
  } else if (status < 200 || status > 299) {
    std::fprintf(stderr, "notify: not delivered: the service answered %ld\n", status);
  } else {
    last_outcome = NOTIFY_DELIVERED;
  }
  curl.reset();  // before the form and the header list it uses
}

extern "C" notify_outcome notify_last_outcome(void) { return last_outcome; }
