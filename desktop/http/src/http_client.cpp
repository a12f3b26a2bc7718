#include "vur_rovu/desktop/http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "root_certificates.hpp"
#include "text.hpp"
#include "url.hpp"

namespace vur_rovu::desktop::http {
namespace {

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kRequestFailed = "Request failed: ";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "Read body failed: error decoding response body";
constexpr int kIdlePollMs = 1000;

std::string for_url(std::string_view what, std::string_view shown) {
  return std::string(kRequestFailed) + std::string(what) + " for url (" + std::string(shown) + ")";
}

void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) std::abort();
  });
}

std::optional<std::string> process_environment(const char* name) {
  if (const char* v = std::getenv(name)) return std::string(v);
  return std::nullopt;
}

// A field value we may send: anything but control characters other than tab.
bool is_sendable_value(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7F) return false;
  }
  return true;
}

// A received value is kept only when it is plain visible ASCII (or tab).
bool is_plain_value(std::string_view value) {
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct Transfer {
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::optional<std::string> body;
  std::string shown_url;
  ProxyResponse response;
  bool saw_location = false;
  bool head_done = false;
  HttpClient::Completion done;

  ~Transfer() {
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (easy != nullptr) curl_easy_cleanup(easy);
  }
};

// libcurl hands over every head of the exchange (interim 1xx heads and followed redirects
// included) and then the trailers; only the final head counts.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->head_done) return n;
  const std::string_view raw(data, n);
  const std::string_view line = trim_ows(raw);
  if (raw.starts_with("HTTP/")) {
    t->response.headers.clear();
    t->saw_location = false;
    const std::size_t space = raw.find(' ');
    unsigned status = 0;
    if (space != std::string_view::npos && space + 4 <= raw.size()) {
      for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (raw[i] < '0' || raw[i] > '9') break;
        status = status * 10 + static_cast<unsigned>(raw[i] - '0');
      }
    }
    t->response.status = static_cast<std::uint16_t>(status);
    return n;
  }
  if (line.empty()) {
    const unsigned status = t->response.status;
    const bool interim = status >= 100 && status < 200;
    const bool redirect = status >= 300 && status < 400 && t->saw_location;
    if (!interim && !redirect) t->head_done = true;
    return n;
  }
  if (raw.front() == ' ' || raw.front() == '\t') return n;  // obsolete line folding
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos || !is_token(raw.substr(0, colon))) return n;
  const std::string name = ascii_lower(raw.substr(0, colon));
  const std::string_view value = trim_ows(raw.substr(colon + 1));
  if (name == "location") t->saw_location = true;
  t->response.headers[name] = is_plain_value(value) ? std::string(value) : std::string();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->head_done) t->response.body.append(data, n);
  return n;
}

struct StoreDeleter {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using StoreHandle = std::unique_ptr<X509_STORE, StoreDeleter>;

// Parses the trust anchors once per client. Reading ~140 roots costs tens of milliseconds, far
// more than a loopback exchange, so every connection shares this one store.
StoreHandle make_store(std::string_view pem) {
  StoreHandle store(X509_STORE_new());
  if (!store) std::abort();
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) std::abort();
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (infos != nullptr) {
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
      X509_INFO* info = sk_X509_INFO_value(infos, i);
      if (info->x509 != nullptr) X509_STORE_add_cert(store.get(), info->x509);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
  }
  return store;
}

// Hands every TLS context libcurl makes (server and proxy connections) our store; libcurl has
// loaded no CA file or folder into it before, so these anchors are the only ones.
CURLcode on_ssl_context(CURL*, void* ssl_ctx, void* user) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<X509_STORE*>(user));
  return CURLE_OK;
}

bool curl_uses_openssl() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info != nullptr && info->ssl_version != nullptr &&
         std::string_view(info->ssl_version).starts_with("OpenSSL/");
}

// Discards any upload request libcurl might make: bodies always go in as POSTFIELDS.
size_t on_read(char*, size_t, size_t, void*) { return 0; }

}  // namespace

struct HttpClient::Impl {
  ClientOptions options;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;              // guarded by mutex
  bool stopping = false;                                        // guarded by mutex
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // I/O thread only
  std::thread io;

  StoreHandle store;  // null when libcurl's TLS is not OpenSSL: then the PEM blob is used

  explicit Impl(ClientOptions o) : options(std::move(o)) {
    curl_global();
    if (curl_uses_openssl()) {
      const curl_blob pem = trust_blob();
      store = make_store(std::string_view(static_cast<const char*>(pem.data), pem.len));
    }
    if (!options.environment) options.environment = process_environment;
    multi = curl_multi_init();
    if (multi == nullptr) std::abort();
    io = std::thread([this] { run(); });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    io.join();
    curl_multi_cleanup(multi);
  }

  curl_blob trust_blob() const {
    curl_blob blob{};
    if (options.trust_anchors_pem_for_tests) {
      blob.data = const_cast<char*>(options.trust_anchors_pem_for_tests->data());
      blob.len = options.trust_anchors_pem_for_tests->size();
    } else {
      const auto roots = builtin_root_certificates();
      blob.data = const_cast<unsigned char*>(roots.data());
      blob.len = roots.size();
    }
    blob.flags = CURL_BLOB_NOCOPY;
    return blob;
  }

  // Sets up one exchange; an error text when the request must fail before anything is sent.
  Result<std::unique_ptr<Transfer>> prepare(ProxyRequest& request) {
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (t->easy == nullptr) return tl::unexpected(std::string(kBuilderError));
    CURL* e = t->easy;

    const std::optional<RequestUrl> url = parse_request_url(request.url);
    if (!url) return tl::unexpected(std::string(kRequestFailed) + std::string(kBuilderError));

    // Field names and values go to libcurl as "name: value" lines, which it passes through
    // unchecked; a CR or LF would split the line into a second field or a second request.
    bool has_content_type = false;
    bool has_expect = false;
    std::vector<std::string> lines;
    if (url->credentials)
      lines.push_back("authorization: Basic " + base64_encode(*url->credentials));
    for (const auto& [name, value] : request.headers) {
      if (!is_token(name) || !is_sendable_value(value)) {
        return tl::unexpected(std::string(kRequestFailed) + std::string(kBuilderError));
      }
      const std::string lower = ascii_lower(name);
      has_content_type = has_content_type || lower == "content-type";
      has_expect = has_expect || lower == "expect";
      // "name;" is libcurl's way to send a field with an empty value ("name:" would remove it).
      lines.push_back(value.empty() ? lower + ";" : lower + ": " + value);
    }
    if (url->host.empty() || (url->scheme != "http" && url->scheme != "https")) {
      return tl::unexpected(for_url(kBuilderError, url->shown));
    }
    t->body = std::move(request.body);
    if (t->body) {
      // libcurl would label a body as a form and delay larger ones behind "Expect".
      if (!has_content_type) lines.emplace_back("Content-Type:");
      if (!has_expect) lines.emplace_back("Expect:");
    }
    for (const auto& line : lines) {
      curl_slist* next = curl_slist_append(t->header_list, line.c_str());
      if (next == nullptr) return tl::unexpected(std::string(kBuilderError));
      t->header_list = next;
    }
    t->shown_url = url->shown;

    const std::string method = ascii_upper_unicode(request.method);
    const bool post = method == "POST";
    const bool custom = method == "PUT" || method == "DELETE" || method == "PATCH";
    const bool wants_body = post || method == "PUT" || method == "PATCH";
    if (!t->body && wants_body) t->body.emplace();  // send "content-length: 0"

    curl_easy_setopt(e, CURLOPT_URL, url->target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Nothing survives the call: no pooled connection, cached address or TLS session.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    // Trust only the compiled-in roots: no CA file or folder of the system, and therefore no
    // SSL_CERT_FILE or SSL_CERT_DIR either.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_PROXY_CAPATH, nullptr);
    if (store) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, on_ssl_context);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, store.get());
    } else {
      curl_blob blob = trust_blob();
      curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
      curl_easy_setopt(e, CURLOPT_PROXY_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);

    // The proxy is our decision alone; an explicit setting keeps libcurl from reading the
    // environment with rules of its own.
    if (auto proxy = choose_proxy(url->scheme, url->host, options.environment)) {
      curl_easy_setopt(e, CURLOPT_PROXY, proxy->c_str());
      curl_easy_setopt(e, CURLOPT_NOPROXY, "");
    } else {
      curl_easy_setopt(e, CURLOPT_PROXY, "");
      curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    if (post) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (custom) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (t->body) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
    }
    if (t->body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body->data());
    }
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->header_list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    return t;
  }

  static Result<ProxyResponse> outcome(Transfer& t, CURLcode rc) {
    if (rc == CURLE_OK) {
      t.response.body = utf8_lossy(t.response.body);
      return std::move(t.response);
    }
    if (t.head_done) return tl::unexpected(std::string(kBodyError));
    const char* effective = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    const std::string shown = effective != nullptr ? shown_url(effective) : t.shown_url;
    // The first URL was checked before sending, so a protocol or URL fault now comes from a
    // Location field.
    if (rc == CURLE_TOO_MANY_REDIRECTS || rc == CURLE_UNSUPPORTED_PROTOCOL ||
        rc == CURLE_URL_MALFORMAT) {
      return tl::unexpected(for_url(kRedirectError, shown));
    }
    return tl::unexpected(for_url(kSendError, shown));
  }

  void finish(std::unique_ptr<Transfer> t, CURLcode rc) {
    auto done = std::move(t->done);
    Result<ProxyResponse> result = outcome(*t, rc);
    t.reset();  // connection closed before the caller hears back
    done(std::move(result));
  }

  void run() {
    for (;;) {
      std::vector<std::unique_ptr<Transfer>> added;
      bool stop = false;
      {
        std::lock_guard lock(mutex);
        added.swap(incoming);
        stop = stopping;
      }
      for (auto& t : added) {
        if (curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
          finish(std::move(t), CURLE_FAILED_INIT);
          continue;
        }
        CURL* key = t->easy;
        active.emplace(key, std::move(t));
      }
      if (stop) break;
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        const CURLcode rc = msg->data.result;
        curl_multi_remove_handle(multi, easy);
        auto it = active.find(easy);
        if (it == active.end()) continue;
        auto t = std::move(it->second);
        active.erase(it);
        finish(std::move(t), rc);
      }
      curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
    }
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
    }
    active.clear();
  }

  void perform(ProxyRequest request, Completion done) {
    auto prepared = prepare(request);
    if (!prepared) {
      done(tl::unexpected(std::move(prepared.error())));
      return;
    }
    auto t = std::move(*prepared);
    t->done = std::move(done);
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        incoming.push_back(std::move(t));
      }
    }
    if (t) {  // the client is shutting down
      finish(std::move(t), CURLE_ABORTED_BY_CALLBACK);
      return;
    }
    curl_multi_wakeup(multi);
  }
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
  static HttpClient client;
  return client;
}

void HttpClient::perform(ProxyRequest request, Completion done) {
  impl_->perform(std::move(request), std::move(done));
}

}  // namespace vur_rovu::desktop::http
