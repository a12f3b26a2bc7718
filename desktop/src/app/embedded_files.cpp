// Window "main"'s pages, answered from the tables built into the executable.

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/desktop/fatal.hpp"
#include "vur_rovu/desktop/log.hpp"
#include "vur_rovu/desktop/startup.hpp"
#include "vur_rovu/desktop/utf8.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/caller_text.hpp"

namespace vur_rovu::desktop {
namespace {

using context::HashKind;
using context::HashRecord;

// This is the allowed origin sent with every response, and the prefix a request URI must carry to
// address an asset.
std::string app_origin() { return std::string(shell::kAppScheme) + "://localhost"; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a '%' followed by two hex digits is decoded; any other '%' is kept, so "100%" and "%4g"
// pass unchanged while "%41" becomes "A". Decoded bytes need not be UTF-8, and the caller repairs
// that.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Only the last name of the path counts, and a leading dot is not an extension: "a/b.tar.gz" gives
// "gz", while ".hidden" and "dir.v2/file" give nothing.
std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view{} : name.substr(dot + 1);
}

struct ContentType {
  std::string_view extension;
  std::string_view type;
};

// The client router reads the route payloads (".txt") only when they come as text/plain.
constexpr std::array<ContentType, 17> kContentTypes = {{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"wasm", "application/wasm"},
    {"webmanifest", "application/manifest+json"},
}};

// Extensions match case-sensitively, so "LOGO.PNG" falls through to the contents check.
std::string content_type_of(std::string_view path, std::string_view body) {
  const std::string_view ext = extension_of(path);
  for (const auto& entry : kContentTypes) {
    if (entry.extension == ext) return std::string(entry.type);
  }
  // No known name: text when the contents are UTF-8 ("_redirects"), else opaque bytes.
  return check_utf8(body) ? "application/octet-stream" : "text/plain";
}

// getrandom may fill fewer bytes than asked, so the loop continues until all eight are drawn. An
// interrupted call is retried, and any other failure ends the process.
std::uint64_t fresh_nonce() {
  std::uint64_t value = 0;
  auto* out = reinterpret_cast<std::uint8_t*>(&value);
  std::size_t filled = 0;
  while (filled < sizeof value) {
    const ssize_t got = getrandom(out + filled, sizeof value - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      fatal("failed to draw a content-security nonce", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return value;
}

// Replaces every occurrence of `placeholder` by its own fresh nonce; returns the nonces.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> nonces;
  for (std::size_t at = page.find(placeholder); at != std::string::npos;
       at = page.find(placeholder, at)) {
    // The nonce is the decimal text of a random 64-bit value, one to twenty digits long.
    std::string nonce = std::to_string(fresh_nonce());
    page.replace(at, placeholder.size(), nonce);
    // The next search starts after the inserted nonce, so text just written is not searched again.
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// Splits at ';', then at spaces and tabs; the first word names the directive and the rest are its
// sources. Empty parts are dropped, so "default-src 'self';; img-src  data:" gives two directives.
std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const std::size_t semi = policy.find(';');
    std::vector<std::string> words = words_of(policy.substr(0, semi));
    policy = semi == std::string_view::npos ? std::string_view{} : policy.substr(semi + 1);
    if (words.empty()) continue;
    Directive d{std::move(words.front()), {}};
    d.sources.assign(std::make_move_iterator(words.begin() + 1),
                     std::make_move_iterator(words.end()));
    directives.push_back(std::move(d));
  }
  return directives;
}

// Adds the page's nonces and hashes of one kind to its directive ('self' ensured).
void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::string>& nonces, const std::vector<HashRecord>& hashes,
                      HashKind kind) {
  std::vector<std::string_view> of_kind;
  for (const auto& h : hashes) {
    if (h.kind == kind) of_kind.push_back(h.text);
  }
  // With nothing to add, the policy stays as it was and a missing directive is not created.
  if (nonces.empty() && of_kind.empty()) return;
  Directive* d = nullptr;
  // There is no break, so when a directive name appears twice, the last one is extended.
  for (auto& existing : directives) {
    if (existing.name == name) d = &existing;
  }
  // A directive not in the policy is appended at its end: "default-src 'self'" with one script
  // nonce 42 becomes "default-src 'self'; script-src 'self' 'nonce-42'".
  if (d == nullptr) d = &directives.emplace_back(Directive{std::string(name), {}});
  if (std::find(d->sources.begin(), d->sources.end(), "'self'") == d->sources.end()) {
    d->sources.emplace_back("'self'");
  }
  for (const auto& n : nonces) d->sources.push_back("'nonce-" + n + "'");
  for (const auto h : of_kind) d->sources.emplace_back(h);
}

// Rejoins the parts with "; " and single spaces, so the header's spacing is the same whatever
// spacing the configured text used.
std::string join_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& d : directives) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace

std::string embedded_request_path(std::string_view uri) {
  // Example: "<app origin>/docs/a%20b/?x=1" loses its query, then its trailing '/', decodes to
  // "/docs/a b" and yields "docs/a b".
  uri = uri.substr(0, uri.find_first_of("?#"));
  const std::string origin = app_origin();
  std::string_view path;
  if (uri.starts_with(origin)) {
    const std::string_view rest = uri.substr(origin.size());
    // The character after the origin must be '/' or nothing, so a host that merely begins with
    // "localhost" does not match and gets the start page.
    if (rest.empty() || rest.front() == '/') path = rest;
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string decoded = utf8_lossy(percent_decode(path));
  if (!decoded.empty() && decoded.front() == '/') decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

shell::SchemeResponse serve_embedded_file(const context::ApplicationContext& ctx,
                                          const shell::SchemeRequest& request) {
  const context::Assets& assets = ctx.assets;
  const std::string path = embedded_request_path(request.uri);

  std::string page_path = "/" + path;
  std::optional<std::vector<std::uint8_t>> file = assets.files.get(page_path);
  // Candidates are tried in order and the loop stops at the first hit. `page_path` keeps the key
  // that matched, which later picks the content type and the page's hashes.
  for (const std::string& candidate : {"/" + path + ".html", "/" + path + "/index.html"}) {
    if (file) break;
    page_path = candidate;
    file = assets.files.get(page_path);
  }
  if (!file) {
    // The path is the page's: a long one is named by its first bytes.
    log_debug("asset " + shell::caller_text_prefix(path) + " not found; fallback to index.html");
    page_path = "/index.html";
    // A fallback answers with the start page itself, status 200 and type text/html.
    file = assets.files.get(page_path);
  }

  shell::SchemeResponse response;
  if (!file) {
    // Only a build without a start page gets here.
    response.status = 404;
    response.content_type = "text/plain";
    response.headers.emplace_back("Access-Control-Allow-Origin", app_origin());
    return response;
  }

  std::string body(file->begin(), file->end());
  response.status = 200;
  response.content_type = content_type_of(page_path, body);

  const context::SecurityConfig& security = ctx.config.security;
  // Only HTML pages get a policy header, and only when the configuration has a policy. With script
  // or style modification on, each placeholder in the page becomes a fresh nonce on every request.
  if (page_path.ends_with(".html") && !security.content_security_policy.empty()) {
    std::vector<Directive> directives = parse_policy(security.content_security_policy);
    const std::vector<HashRecord> hashes = assets.page_hashes(page_path);
    if (security.csp_modification_script_src) {
      const auto nonces = replace_nonces(body, context::kScriptNoncePlaceholder);
      extend_directive(directives, "script-src", nonces, hashes, HashKind::kScript);
    }
    if (security.csp_modification_style_src) {
      const auto nonces = replace_nonces(body, context::kStyleNoncePlaceholder);
      extend_directive(directives, "style-src", nonces, hashes, HashKind::kStyle);
    }
    response.headers.emplace_back("Content-Security-Policy", join_policy(directives));
  }
  // Both successful and 404 responses carry the allowed-origin header.
  response.headers.emplace_back("Access-Control-Allow-Origin", app_origin());
  response.body.assign(body.begin(), body.end());
  return response;
}

}  // namespace vur_rovu::desktop
