#pragma once

#include <memory>

#include "vur_rovu/shell/backend.hpp"

namespace vur_rovu::shell::gtk {

// The WebKitGTK 4.1 + GTK 3 backend. init() fails when GTK cannot open a display.
[[nodiscard]] std::unique_ptr<Backend> make_backend();

}  // namespace vur_rovu::shell::gtk
