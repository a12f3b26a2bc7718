#pragma once

#include <string>
#include <tl/expected.hpp>

namespace vur_rovu::shell {

// Errors that cross the framework's boundary are plain texts: they end up either in a fatal
// message ("Failed to setup app: " + text) or in a rejected promise in the page.
using Error = std::string;

template <class T>
using Result = tl::expected<T, Error>;

[[nodiscard]] inline tl::unexpected<Error> fail(Error text) {
  return tl::unexpected<Error>(std::move(text));
}

}  // namespace vur_rovu::shell
