#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vur_rovu/shell/result.hpp"

namespace vur_rovu::desktop::update {

struct FetchRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> ca_file;  // unset: the system's certificate store
  std::chrono::seconds timeout{30};
  std::size_t max_body = 0;
};

struct FetchAnswer {
  long status = 0;
  std::string body;
};

// One blocking HTTPS GET (redirects followed, HTTPS only), server certificates checked.
[[nodiscard]] shell::Result<FetchAnswer> fetch(const FetchRequest& request);

}  // namespace vur_rovu::desktop::update
