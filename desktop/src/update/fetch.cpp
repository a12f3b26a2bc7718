/*
 * Performs one blocking HTTPS GET with libcurl for the updater. Request headers are built into a
 * curl list, a write callback collects the body into a size-capped buffer, and the status code and
 * body are returned. Setup failures, transport errors and an over-large body all come back as
 * failure results rather than answers.
 */
#include "fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace vur_rovu::desktop::update {
namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kUserAgent = "vur-rovu-updater/0.1.0";

// Collects the body up to max bytes; too_large records that the limit, not the network, ended the
// transfer.
struct Sink {
  std::string body;
  std::size_t max = 0;
  bool too_large = false;
};

// curl may call this many times per response, with n bytes each time. Returning anything but n
// makes curl abort with a write error. Example: with max 10 and 8 bytes stored, a 4-byte chunk is
// refused.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->max) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body.append(data, n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

shell::Result<FetchAnswer> fetch(const FetchRequest& request) {
  static std::once_flag once;
  // libcurl's global setup runs once per process; call_once makes concurrent first calls wait for
  // it.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return shell::fail("cannot start an HTTP request");
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    // curl_slist_append returns the list head, or null with the old list left intact. The
    // unique_ptr lets go before taking the returned head, so it never frees the list it is about
    // to own.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (next == nullptr) return shell::fail("cannot start an HTTP request");
    (void)headers.release();
    headers.reset(next);
  }
  Sink sink;
  sink.max = request.max_body;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  // Only HTTPS is allowed, both for the first request and for every redirect.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  // Keeps curl from using signals for its timeouts, which matters when this runs off the main
  // thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Limits the whole transfer, not just the connection step.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());

  const CURLcode code = curl_easy_perform(c);
  // Checked before the curl code, since a refused chunk also makes curl report a write error.
  if (sink.too_large) return shell::fail("response body too large");
  if (code != CURLE_OK) return shell::fail(curl_easy_strerror(code));
  FetchAnswer answer;
  // Any status, including 404 or 500, comes back as an answer; callers judge it.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace vur_rovu::desktop::update
