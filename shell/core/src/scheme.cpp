/*
 * Serves the app scheme before the real interface is plugged in. Root and index paths get a fixed
 * HTML page with status 200. Every other path gets a plain-text 404 "not found".
 */
#include "vur_rovu/shell/scheme.hpp"

#include <string_view>

namespace vur_rovu::shell {
namespace {

// Shown until the embedded web interface is plugged in.
constexpr std::string_view kPlaceholderPage =
    "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
    "<title>Vur Rovu</title></head>\n"
    "<body style=\"font-family:sans-serif;background:#0a1420;color:#c9a84c;"
    "display:flex;align-items:center;justify-content:center;height:100vh;margin:0\">"
    "<main><h1>Vur Rovu</h1><p>The desktop client is starting.</p></main></body></html>\n";

}  // namespace

SchemeResponse placeholder_scheme_handler(const SchemeRequest& request) {
  SchemeResponse response;
  std::string_view path = request.path;
  // Four spellings count as the index: "", "/", "/index.html" and "index.html". For example,
  // "/app.js" or "/index.htm" falls to the 404 branch.
  if (path.empty() || path == "/" || path == "/index.html" || path == "index.html") {
    response.status = 200;
    response.content_type = "text/html";
    // The body is a byte copy of the constant page, so the response owns its own data.
    response.body.assign(kPlaceholderPage.begin(), kPlaceholderPage.end());
  } else {
    static constexpr std::string_view kNotFound = "not found";
    response.status = 404;
    response.content_type = "text/plain";
    response.body.assign(kNotFound.begin(), kNotFound.end());
  }
  return response;
}

}  // namespace vur_rovu::shell
