#pragma once

// Events between the native side and the pages: who listens, the "event" plug-in that backs
// the bridge's `event.listen` / `event.unlisten`, and the script that hands an event to a page.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/json.hpp"
#include "vur_rovu/shell/plugin.hpp"

namespace vur_rovu::shell::detail {

// Event names: letters, digits, "-", "/", ":", "_" (the same rule the page side enforces).
[[nodiscard]] bool valid_event_name(std::string_view name);

// The listeners of one application, pages' and native ones, numbered from one counter.
// Thread-safe.
class EventListeners {
 public:
  ListenerId listen_page(std::string event, std::string window_label, std::uint64_t webview_id);
  void unlisten_page(ListenerId id);
  ListenerId listen_native(std::string event, std::function<void(const Json&)> handler);
  void unlisten_native(ListenerId id);

  // The windows with a page listening to `event`.
  [[nodiscard]] std::set<std::string> windows_listening(const std::string& event);
  // The native handlers of `event`, copied so that they run without the lock held.
  [[nodiscard]] std::vector<std::function<void(const Json&)>> native_handlers(
      const std::string& event);

  void clear();

 private:
  struct PageListener {
    std::string event;
    std::string window_label;
    std::uint64_t webview_id;
  };
  struct NativeListener {
    std::string event;
    std::function<void(const Json&)> handler;
  };
  std::mutex mutex_;
  std::map<ListenerId, PageListener> pages_;
  std::map<ListenerId, NativeListener> natives_;
  std::atomic<ListenerId> next_{1};
};

// The "event" plug-in: its "listen" and "unlisten" commands register the calling page.
[[nodiscard]] Plugin event_plugin(std::shared_ptr<EventListeners> listeners);

// The script that hands `event` with `payload` to the bridge of a page; the bridge drops it
// unless `invoke_key` is its own.
[[nodiscard]] std::string event_delivery_script(std::string_view invoke_key, std::string_view event,
                                                const Json& payload);

}  // namespace vur_rovu::shell::detail
