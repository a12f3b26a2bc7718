#pragma once

// The HTTP client behind `api_proxy`: libcurl's multi interface driven by one I/O thread, so a
// call never blocks the thread that starts it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vur_rovu/desktop/http/api_proxy.hpp"

namespace vur_rovu::desktop::http {

inline constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::seconds{30}};
inline constexpr long kMaxRedirects = 10;
// The most one answer's body may hold (far above any page of the service's API); a longer body
// fails the call with "Read body failed: response body larger than 33554432 bytes".
inline constexpr std::size_t kMaxResponseBodyBytes = std::size_t{32} * 1024 * 1024;
// The most response-body bytes that all calls of one client hold together while bodies arrive.
// Past it, every call but one waits (within its timeout) until answered calls have made room, so
// the client holds at most this plus one body and no call waits for ever.
inline constexpr std::size_t kResponseBodyBudgetBytes = std::size_t{256} * 1024 * 1024;

// Reads one environment variable; nullopt when it is unset. The bytes are returned as they are.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

struct ClientOptions {
  // Bound on the whole exchange: connecting, every redirect, the head and the body.
  std::chrono::milliseconds timeout = kRequestTimeout;
  // Where proxy settings come from; empty means the process environment.
  EnvironmentLookup environment;
  // Test seam: PEM trust anchors used instead of the built-in public roots. Production code
  // leaves it empty.
  std::optional<std::string> trust_anchors_pem_for_tests;
  // Bounds on response bodies: one body, and all bodies being read at once.
  std::size_t max_body_bytes = kMaxResponseBodyBytes;
  std::size_t body_budget_bytes = kResponseBodyBudgetBytes;
};

class HttpClient {
 public:
  using Completion = std::function<void(Result<ProxyResponse>)>;

  explicit HttpClient(ClientOptions options = {});
  // Answers calls still in flight with the sending error, then stops the I/O thread.
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process-wide client with the production settings, started on first use. It is never
  // destroyed; at exit its calls in flight are answered and its I/O thread ends, and calls made
  // after that fail at once with the sending error.
  static HttpClient& shared();

  // Performs one request with a fresh connection and fresh proxy settings. `done` runs exactly
  // once: on the calling thread for failures found before sending, else on the I/O thread
  // (where it must not block, nor destroy this client).
  //
  // Redirects (301, 302, 303, 307, 308) are followed up to kMaxRedirects, to http and https
  // only: 303 turns any method into GET, 301 and 302 turn POST into GET, and a body dropped
  // that way takes its content fields with it. A hop to another origin (scheme, host or port)
  // drops authorization, cookie and proxy-authorization fields.
  void perform(ProxyRequest request, Completion done);

  // The most response-body bytes this client has held at once (for tests and benchmarks).
  [[nodiscard]] std::size_t body_bytes_peak() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vur_rovu::desktop::http
