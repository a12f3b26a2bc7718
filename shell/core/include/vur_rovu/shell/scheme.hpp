#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vur_rovu::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request for the application's custom scheme, e.g. "vurrovu://localhost/chat/_/".
struct SchemeRequest {
  std::string uri;     // the whole address as the web view asked for it
  std::string path;    // the path part as the web view reports it (not decoded)
  std::string method;  // "GET" for page loads
  HeaderList headers;
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;
  HeaderList headers;
  std::vector<std::uint8_t> body;
};

// A plain function from a request to a response; runs on the main thread. The embedded-file
// table plugs in here; tests call it with no display.
using SchemeHandler = std::function<SchemeResponse(const SchemeRequest&)>;

// Serves a small placeholder page for "/" and "/index.html" and 404 for anything else; used
// when the application sets no handler of its own.
[[nodiscard]] SchemeResponse placeholder_scheme_handler(const SchemeRequest& request);

}  // namespace vur_rovu::shell
