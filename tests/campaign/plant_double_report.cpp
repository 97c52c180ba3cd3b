/* plant_double_report.cpp -- a planted fault for the campaign's own test:
 * the notification module makes its request twice. Linked with
 * --wrap=curl_multi_remove_handle into a campaign of its own: once the
 * module's transfer is done, the same request goes out again. The campaign
 * must report it from what the loopback service received. */
#include <curl/curl.h>

extern "C" CURLMcode __real_curl_multi_remove_handle(CURLM* multi, CURL* easy);
extern "C" CURLMcode __wrap_curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const CURLMcode r = __real_curl_multi_remove_handle(multi, easy);
  curl_easy_perform(easy);
  return r;
}
