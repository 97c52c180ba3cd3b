/* curl_on_demand.cpp -- libcurl for binbot-sim, loaded when the first
 * notification is made rather than when the program starts.
 *
 * Loading libcurl with the libraries it brings (TLS, HTTP/2, LDAP, Kerberos,
 * IDN, SSH: some twenty) took about a fifth of a default run's wall time as
 * a whole process, and a run without a service configured never makes a
 * request. binbot-sim links these definitions in place of the shared
 * library's (the linker takes a program's own over a library's, and
 * --as-needed then leaves libcurl off its list): each is the library's own
 * function, looked up at its first call. curl_global_init, which the
 * notification calls whether or not a service is configured, is held until
 * the library is loaded.
 *
 * Every libcurl function the notification module calls must be here: a
 * test checks that binbot-sim does not name libcurl among the libraries it
 * loads at start. */
#define CURL_DISABLE_TYPECHECK  // the variadic functions below are defined, not called
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>

namespace {

// The ABI that curl.h describes (libcurl4).
constexpr const char* kLibrary = "libcurl.so.4";

long global_flags = -1;  // curl_global_init's, until the library is loaded

void* library() {
  static void* const handle = [] {
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
      std::fprintf(stderr, "binbot-sim: %s\n", dlerror());
      return h;
    }
    using Init = CURLcode (*)(long);
    if (const auto init = reinterpret_cast<Init>(dlsym(h, "curl_global_init")))
      init(global_flags < 0 ? CURL_GLOBAL_DEFAULT : global_flags);
    return h;
  }();
  return handle;
}

template <class F>
F real(const char* name) {
  void* h = library();
  return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

}  // namespace

// The function of the same name in the library, looked up once.
#define BINBOT_REAL(name) static const auto fn = real<decltype(&name)>(#name)

extern "C" {

CURLcode curl_global_init(long flags) {
  global_flags = flags;
  return CURLE_OK;
}

CURL* curl_easy_init(void) {
  BINBOT_REAL(curl_easy_init);
  return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* c) {
  BINBOT_REAL(curl_easy_cleanup);
  if (fn) fn(c);
}

// The one value that follows `option`, read as its type says (libcurl reads
// it the same way).
CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  BINBOT_REAL(curl_easy_setopt);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, option);
  CURLcode r;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    r = fn(c, option, va_arg(ap, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    r = fn(c, option, va_arg(ap, curl_off_t));
  else  // objects, strings, lists, callbacks, blobs: pointers
    r = fn(c, option, va_arg(ap, void*));
  va_end(ap);
  return r;
}

CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  BINBOT_REAL(curl_easy_getinfo);
  if (!fn) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  const CURLcode r = fn(c, info, va_arg(ap, void*));  // always where to put the answer
  va_end(ap);
  return r;
}

const char* curl_easy_strerror(CURLcode code) {
  BINBOT_REAL(curl_easy_strerror);
  return fn ? fn(code) : "libcurl could not be loaded";
}

void curl_free(void* p) {
  BINBOT_REAL(curl_free);
  if (fn) fn(p);
}

curl_mime* curl_mime_init(CURL* c) {
  BINBOT_REAL(curl_mime_init);
  return fn ? fn(c) : nullptr;
}

void curl_mime_free(curl_mime* m) {
  BINBOT_REAL(curl_mime_free);
  if (fn) fn(m);
}

curl_mimepart* curl_mime_addpart(curl_mime* m) {
  BINBOT_REAL(curl_mime_addpart);
  return fn ? fn(m) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  BINBOT_REAL(curl_mime_name);
  return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  BINBOT_REAL(curl_mime_data);
  return fn ? fn(part, data, size) : CURLE_FAILED_INIT;
}

CURLM* curl_multi_init(void) {
  BINBOT_REAL(curl_multi_init);
  return fn ? fn() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
  BINBOT_REAL(curl_multi_cleanup);
  return fn ? fn(m) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* m, CURL* c) {
  BINBOT_REAL(curl_multi_add_handle);
  return fn ? fn(m, c) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* c) {
  BINBOT_REAL(curl_multi_remove_handle);
  return fn ? fn(m, c) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
  BINBOT_REAL(curl_multi_perform);
  return fn ? fn(m, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* m, struct curl_waitfd extra[], unsigned extra_count,
                          int timeout_ms, int* ret) {
  BINBOT_REAL(curl_multi_poll);
  return fn ? fn(m, extra, extra_count, timeout_ms, ret) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
  BINBOT_REAL(curl_multi_info_read);
  return fn ? fn(m, left) : nullptr;
}

struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text) {
  BINBOT_REAL(curl_slist_append);
  return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(struct curl_slist* list) {
  BINBOT_REAL(curl_slist_free_all);
  if (fn) fn(list);
}

CURLU* curl_url(void) {
  BINBOT_REAL(curl_url);
  return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* u) {
  BINBOT_REAL(curl_url_cleanup);
  if (fn) fn(u);
}

CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  BINBOT_REAL(curl_url_get);
  return fn ? fn(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  BINBOT_REAL(curl_url_set);
  return fn ? fn(u, what, part, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
