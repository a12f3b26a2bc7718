#include "vur_rovu/desktop/http/http_client.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "root_certificates.hpp"
#include "text.hpp"
#include "url.hpp"
#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::desktop::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kBuilderError = "builder error";
constexpr std::string_view kRequestFailed = "Request failed: ";
constexpr std::string_view kSendError = "error sending request";
constexpr std::string_view kRedirectError = "error following redirect";
constexpr std::string_view kBodyError = "Read body failed: error decoding response body";
constexpr std::string_view kBodyTooLarge = "Read body failed: response body larger than ";
constexpr int kIdlePollMs = 1000;
constexpr std::array<const char*, 9> kProxyVariables = {
    "REQUEST_METHOD", "NO_PROXY",    "no_proxy",  "HTTP_PROXY", "http_proxy",
    "HTTPS_PROXY",    "https_proxy", "ALL_PROXY", "all_proxy"};

std::string builder_error() { return std::string(kRequestFailed) + std::string(kBuilderError); }

// The URL is the caller's: a huge one is quoted as its first bytes.
std::string for_url(std::string_view what, std::string_view shown) {
  return std::string(kRequestFailed) + std::string(what) + " for url (" +
         shell::quoted_caller_text(shown) + ")";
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

bool is_redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Fields that identify the caller to one origin; a redirect to another origin drops them.
bool is_credential_field(std::string_view lower_name) {
  return lower_name == "authorization" || lower_name == "cookie" ||
         lower_name == "proxy-authorization" || lower_name == "www-authenticate";
}

// Fields that describe a body; dropped with the body when a redirect turns the request into GET.
bool is_body_field(std::string_view lower_name) {
  return lower_name == "content-type" || lower_name == "content-length" ||
         lower_name == "content-encoding" || lower_name == "content-language" ||
         lower_name == "content-location" || lower_name == "transfer-encoding";
}

// Fields that frame the message or the connection. The client does both itself; a caller's
// would let one request read as another (or as two) to a proxy or a server.
bool is_framing_field(std::string_view lower_name) {
  return lower_name == "transfer-encoding" || lower_name == "connection" || lower_name == "upgrade";
}

struct Field {
  std::string name;  // lower case
  std::string value;
  bool from_url = false;
};

struct Transfer;

// Response bodies held by one client's calls while they arrive (I/O thread only). Past the
// budget, one call (the first to meet it) goes on and the others pause until answered calls
// have made room: the client holds at most the budget plus one body, and each call ends.
struct BodyBudget {
  std::size_t limit = kResponseBodyBudgetBytes;
  std::size_t max_body = kMaxResponseBodyBytes;
  std::size_t held = 0;
  Transfer* going_on = nullptr;
  std::vector<Transfer*> paused;
  std::atomic<std::size_t> peak{0};
};

// One call: the request as it stands at the current hop, and that hop's libcurl handle.
struct Transfer {
  // Kept from hop to hop.
  RequestUrl url;
  std::string method;  // POST, PUT, DELETE, PATCH or GET
  std::optional<std::string> body;
  std::vector<Field> fields;  // the caller's, plus the URL's credentials
  std::map<std::string, std::string, std::less<>> environment;  // proxy variables, read once
  long redirects = 0;
  Clock::time_point deadline;
  HttpClient::Completion done;

  // The current hop.
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string proxy;
  ProxyResponse response;
  std::optional<std::string> location;
  bool head_done = false;
  bool redirect_pending = false;
  BodyBudget* budget = nullptr;
  std::size_t held = 0;  // body bytes counted in the budget
  bool paused = false;
  bool body_too_large = false;

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { release_hop(); }

  void release_hop() {
    if (header_list != nullptr) curl_slist_free_all(header_list);
    if (easy != nullptr) curl_easy_cleanup(easy);
    header_list = nullptr;
    easy = nullptr;
  }

  [[nodiscard]] EnvironmentLookup lookup() const {
    return [this](const char* name) -> std::optional<std::string> {
      const auto it = environment.find(std::string_view(name));
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
  }
};

// libcurl hands over every head of the hop (interim 1xx heads included) and then the trailers;
// only the final head counts. A redirect's head ends the hop at once: its body is not wanted.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->head_done) return n;
  const std::string_view raw(data, n);
  const std::string_view line = trim_ows(raw);
  if (raw.starts_with("HTTP/")) {
    t->response.headers.clear();
    t->location.reset();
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
    if (status >= 100 && status < 200) return n;
    if (is_redirect_status(status) && t->location) {
      t->redirect_pending = true;
      return 0;  // stops the hop
    }
    t->head_done = true;
    // A body of announced length is read into one buffer, not grown and copied step by step.
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0 && static_cast<std::uint64_t>(length) <= t->budget->max_body) {
      t->response.body.reserve(static_cast<std::size_t>(length));
    }
    return n;
  }
  if (raw.front() == ' ' || raw.front() == '\t') return n;  // obsolete line folding
  const std::size_t colon = raw.find(':');
  if (colon == std::string_view::npos || !is_token(raw.substr(0, colon))) return n;
  const std::string name = ascii_lower(raw.substr(0, colon));
  const std::string_view value = trim_ows(raw.substr(colon + 1));
  if (name == "location") t->location = std::string(value);
  t->response.headers[name] = is_plain_value(value) ? std::string(value) : std::string();
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t->head_done) return n;
  BodyBudget& budget = *t->budget;
  if (t->response.body.size() + n > budget.max_body) {
    t->body_too_large = true;
    return 0;  // ends the hop
  }
  if (budget.held + n > budget.limit && budget.going_on != t) {
    if (budget.going_on == nullptr) {
      budget.going_on = t;
    } else {
      if (!t->paused) budget.paused.push_back(t);
      t->paused = true;
      return CURL_WRITEFUNC_PAUSE;  // libcurl keeps this piece and offers it again
    }
  }
  t->response.body.append(data, n);
  t->held += n;
  budget.held += n;
  if (budget.held > budget.peak.load(std::memory_order_relaxed)) {
    budget.peak.store(budget.held, std::memory_order_relaxed);
  }
  return n;
}

// Discards any upload request libcurl might make: bodies always go in as POSTFIELDS.
size_t on_read(char*, size_t, size_t, void*) { return 0; }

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

// A user name and password in the URL become a Basic authorization field; a later URL with
// credentials of its own replaces that field.
void set_url_credentials(Transfer& t) {
  if (!t.url.credentials) return;
  std::erase_if(t.fields, [](const Field& f) { return f.from_url; });
  t.fields.insert(t.fields.begin(),
                  Field{"authorization", "Basic " + base::base64_encode(*t.url.credentials), true});
}

}  // namespace

struct HttpClient::Impl {
  ClientOptions options;
  BodyBudget budget;
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::unique_ptr<Transfer>> incoming;              // guarded by mutex
  bool stopping = false;                                        // guarded by mutex
  std::unordered_map<CURL*, std::unique_ptr<Transfer>> active;  // I/O thread only
  StoreHandle store;  // null when libcurl's TLS is not OpenSSL: then the PEM blob is used
  std::thread io;

  explicit Impl(ClientOptions o) : options(std::move(o)) {
    curl_global();
    if (curl_uses_openssl()) {
      const curl_blob pem = trust_blob();
      store = make_store(std::string_view(static_cast<const char*>(pem.data), pem.len));
    }
    if (!options.environment) options.environment = process_environment;
    budget.limit = options.body_budget_bytes;
    budget.max_body = options.max_body_bytes;
    multi = curl_multi_init();
    if (multi == nullptr) std::abort();
    io = std::thread([this] { run(); });
  }

  ~Impl() {
    stop();
    curl_multi_cleanup(multi);
  }

  // Answers the calls in flight and ends the I/O thread; later calls fail at once. The
  // handles stay, so a caller racing with this still finds them.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
    if (io.joinable() && io.get_id() != std::this_thread::get_id()) io.join();
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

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

  // Checks the request and takes it apart; an error text when it must fail before anything is
  // sent.
  Result<std::unique_ptr<Transfer>> prepare(ProxyRequest& request) {
    auto t = std::make_unique<Transfer>();
    std::optional<RequestUrl> url = parse_request_url(request.url);
    if (!url) return tl::unexpected(builder_error());

    // Field names and values go to libcurl as "name: value" lines, which it passes through
    // unchecked; a CR or LF would split the line into a second field or a second request.
    // A content length must be the body's own.
    const std::string body_length = std::to_string(request.body ? request.body->size() : 0);
    for (const auto& [name, value] : request.headers) {
      if (!is_token(name) || !is_sendable_value(value)) return tl::unexpected(builder_error());
      std::string lower = ascii_lower(name);
      if (is_framing_field(lower) ||
          (lower == "content-length" && trim_ows(value) != body_length)) {
        return tl::unexpected(builder_error());
      }
      t->fields.push_back(Field{std::move(lower), value, false});
    }
    if (url->host.empty() || (url->scheme != "http" && url->scheme != "https")) {
      return tl::unexpected(for_url(kBuilderError, url->shown));
    }
    t->url = std::move(*url);
    set_url_credentials(*t);

    const std::string method = ascii_upper_unicode(request.method);
    const bool named =
        method == "POST" || method == "PUT" || method == "DELETE" || method == "PATCH";
    t->method = named ? method : "GET";
    t->body = std::move(request.body);
    // A POST, PUT or PATCH without a body still says "content-length: 0".
    if (!t->body && (t->method == "POST" || t->method == "PUT" || t->method == "PATCH")) {
      t->body.emplace();
    }
    for (const char* name : kProxyVariables) {
      if (auto value = options.environment(name)) t->environment.emplace(name, std::move(*value));
    }
    t->deadline = Clock::now() + options.timeout;
    t->budget = &budget;
    return t;
  }

  // A fresh libcurl handle for the transfer's current hop; false when libcurl cannot make one.
  bool start_hop(Transfer& t) {
    t.release_hop();
    t.response = ProxyResponse{};
    t.location.reset();
    t.head_done = false;
    t.redirect_pending = false;
    t.easy = curl_easy_init();
    if (t.easy == nullptr) return false;
    CURL* e = t.easy;

    std::vector<std::string> lines;
    lines.reserve(t.fields.size() + 2);
    for (const auto& f : t.fields) {
      // "name;" is libcurl's way to send a field with an empty value ("name:" would remove it).
      lines.push_back(f.value.empty() ? f.name + ";" : f.name + ": " + f.value);
    }
    if (t.body) {
      // libcurl would label a body as a form and hold larger ones back behind "Expect".
      const auto given = [&](std::string_view name) {
        return std::any_of(t.fields.begin(), t.fields.end(),
                           [&](const Field& f) { return f.name == name; });
      };
      if (!given("content-type")) lines.emplace_back("Content-Type:");
      if (!given("expect")) lines.emplace_back("Expect:");
    }
    for (const auto& line : lines) {
      curl_slist* next = curl_slist_append(t.header_list, line.c_str());
      if (next == nullptr) return false;
      t.header_list = next;
    }

    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.deadline - Clock::now());
    curl_easy_setopt(e, CURLOPT_URL, t.url.target.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, hop by hop, so that method, body and credentials follow
    // the same rules whatever the method.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Nothing survives the call: no pooled connection, cached address or TLS session.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);

    // Trust only our anchors: no CA file or folder of the system, and therefore no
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
    t.proxy = choose_proxy(t.url.scheme, t.url.host, t.lookup()).value_or("");
    curl_easy_setopt(e, CURLOPT_PROXY, t.proxy.c_str());
    curl_easy_setopt(e, CURLOPT_NOPROXY, t.proxy.empty() ? "*" : "");
    // The proxy's answer to CONNECT is not the response: without this it reaches the header
    // callback as if it were the head ("200 Connection Established").
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));

    if (t.method == "POST") {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (t.method != "GET" || t.body) {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, t.method.c_str());
    }
    if (t.body) {
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body->size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.body->data());
    }
    curl_easy_setopt(e, CURLOPT_READFUNCTION, on_read);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    return true;
  }

  // Turns the transfer into its next hop, or answers why it cannot go on.
  std::optional<std::string> follow(Transfer& t) {
    const std::string redirect_error = for_url(kRedirectError, t.url.shown);
    if (++t.redirects > kMaxRedirects) return redirect_error;
    const auto target = resolve_reference(t.url.target, *t.location);
    if (!target) return redirect_error;
    auto next = parse_request_url(*target);
    if (!next || next->host.empty() || (next->scheme != "http" && next->scheme != "https")) {
      return redirect_error;
    }
    const unsigned status = t.response.status;
    if ((status == 303 && t.method != "GET") ||
        ((status == 301 || status == 302) && t.method == "POST")) {
      t.method = "GET";
      t.body.reset();
      std::erase_if(t.fields, [](const Field& f) { return is_body_field(f.name); });
    }
    if (next->scheme != t.url.scheme || next->host != t.url.host || next->port != t.url.port) {
      std::erase_if(t.fields, [](const Field& f) { return is_credential_field(f.name); });
    }
    t.url = std::move(*next);
    set_url_credentials(t);
    if (Clock::now() >= t.deadline) return for_url(kSendError, t.url.shown);
    return std::nullopt;
  }

  Result<ProxyResponse> outcome(Transfer& t, CURLcode rc) const {
    if (rc == CURLE_OK) {
      // Converted only when needed: a second copy of a large body is memory the budget misses.
      if (check_utf8(t.response.body)) t.response.body = utf8_lossy(t.response.body);
      return std::move(t.response);
    }
    if (t.body_too_large) {
      return tl::unexpected(std::string(kBodyTooLarge) + std::to_string(budget.max_body) +
                            " bytes");
    }
    if (t.head_done) return tl::unexpected(std::string(kBodyError));
    return tl::unexpected(for_url(kSendError, t.url.shown));
  }

  // The hop's body no longer counts: calls that waited for room go on.
  void release_body(Transfer& t) {
    budget.held -= t.held;
    t.held = 0;
    if (budget.going_on == &t) budget.going_on = nullptr;
    if (t.paused) {
      std::erase(budget.paused, &t);
      t.paused = false;
    }
    if (budget.held >= budget.limit || budget.paused.empty()) return;
    // Going on may pause a call again (its piece is offered at once): take the list first.
    std::vector<Transfer*> waiting;
    waiting.swap(budget.paused);
    for (Transfer* w : waiting) {
      w->paused = false;
      curl_easy_pause(w->easy, CURLPAUSE_CONT);
    }
  }

  // Called on the I/O thread when a hop ends: either the next hop starts or the caller hears.
  void hop_done(std::unique_ptr<Transfer> t, CURLcode rc) {
    release_body(*t);
    if (t->redirect_pending) {
      t->release_hop();
      if (auto error = follow(*t)) {
        answer(std::move(t), tl::unexpected(std::move(*error)));
        return;
      }
      if (!start_hop(*t) || curl_multi_add_handle(multi, t->easy) != CURLM_OK) {
        fail_sending(std::move(t));
        return;
      }
      CURL* key = t->easy;
      active.emplace(key, std::move(t));
      return;
    }
    Result<ProxyResponse> result = outcome(*t, rc);
    answer(std::move(t), std::move(result));
  }

  static void fail_sending(std::unique_ptr<Transfer> t) {
    std::string text = for_url(kSendError, t->url.shown);
    answer(std::move(t), tl::unexpected(std::move(text)));
  }

  static void answer(std::unique_ptr<Transfer> t, Result<ProxyResponse> result) {
    auto done = std::move(t->done);
    t.reset();  // the connection is closed before the caller hears back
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
          fail_sending(std::move(t));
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
        hop_done(std::move(t), rc);
      }
      curl_multi_poll(multi, nullptr, 0, kIdlePollMs, nullptr);
    }
    for (auto& [easy, t] : active) {
      curl_multi_remove_handle(multi, easy);
      fail_sending(std::move(t));
    }
    active.clear();
  }

  void perform(ProxyRequest request, Completion done) {
    auto prepared = prepare(request);
    if (!prepared) {
      done(tl::unexpected(std::move(prepared.error())));
      return;
    }
    std::unique_ptr<Transfer> t = std::move(*prepared);
    if (!start_hop(*t)) {
      done(tl::unexpected(std::string(kBuilderError)));
      return;
    }
    t->done = std::move(done);
    {
      std::lock_guard lock(mutex);
      if (!stopping) incoming.push_back(std::move(t));
    }
    if (t) {  // the client is shutting down
      fail_sending(std::move(t));
      return;
    }
    curl_multi_wakeup(multi);
  }
};

HttpClient::HttpClient(ClientOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
HttpClient::~HttpClient() = default;

std::size_t HttpClient::body_bytes_peak() const noexcept {
  return impl_->budget.peak.load(std::memory_order_relaxed);
}

HttpClient& HttpClient::shared() {
  // Never destroyed: command tasks on the shared runtime outlive static destruction and may
  // still reach the client while the process exits. Its I/O thread is stopped at exit instead,
  // and before OpenSSL's own exit handler (registered while the client was being built) frees
  // what a TLS exchange in flight would still use.
  static HttpClient* const client = [] {
    auto* made = new HttpClient();
    if (std::atexit([] { shared().impl_->stop(); }) != 0) std::abort();
    return made;
  }();
  return *client;
}

void HttpClient::perform(ProxyRequest request, Completion done) {
  impl_->perform(std::move(request), std::move(done));
}

}  // namespace vur_rovu::desktop::http
