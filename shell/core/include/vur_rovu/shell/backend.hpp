#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "vur_rovu/shell/config.hpp"
#include "vur_rovu/shell/result.hpp"
#include "vur_rovu/shell/unique_function.hpp"

namespace vur_rovu::shell {

namespace detail {
class AppCore;
}
struct TraySpec;

// What a platform backend (GTK, headless) provides to the core. Everything but `post` and
// `request_exit` is called on the main thread.
class Backend {
 public:
  virtual ~Backend() = default;

  // Before any window exists: toolkit start, scheme registration, automation.
  [[nodiscard]] virtual Result<void> init(std::shared_ptr<detail::AppCore> core) = 0;

  // True when init() found the application already running and handed this start over to it:
  // run() then returns 0 at once.
  [[nodiscard]] virtual bool handed_over() const { return false; }

  // Runs the main loop until request_exit; `on_ready` runs once, first thing in the loop.
  virtual int run(UniqueFunction on_ready) = 0;

  // Thread-safe.
  virtual void post(UniqueFunction task) = 0;
  virtual void request_exit(int code) = 0;

  [[nodiscard]] virtual Result<void> create_window(const WindowConfig& window) = 0;
  [[nodiscard]] virtual bool has_window(std::string_view label) const = 0;
  // Runs a script in the top frame of a window's page.
  virtual void evaluate_script(std::string_view label, std::string script) = 0;

  enum class WindowOp { kUnminimize, kShow, kFocus };
  [[nodiscard]] virtual Result<void> window_op(std::string_view label, WindowOp op) = 0;
  [[nodiscard]] virtual Result<void> set_window_title(std::string_view label,
                                                      const std::string& title) = 0;

  // The tray seam; a backend without a tray reports an error.
  [[nodiscard]] virtual Result<void> create_tray(TraySpec spec);
};

}  // namespace vur_rovu::shell
