#pragma once

#include <memory>

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/result.hpp"
#include "vur_rovu/shell/tray.hpp"

namespace vur_rovu::shell::gtk {

// Puts an AppIndicator (StatusNotifierItem) icon with its menu into the panel. Main thread
// only; the icon lives until the process ends. AppIndicator reads its icon from a file, so the
// image is written as a PNG into a private folder (0700) that is removed at exit.
[[nodiscard]] Result<void> create_indicator_tray(TraySpec spec,
                                                 std::weak_ptr<detail::AppCore> core);

}  // namespace vur_rovu::shell::gtk
