/*
 * Tracks event listeners and delivers events. Pages register through the event plug-in's listen
 * and unlisten commands, native code through listen_native, and both draw ids from one counter in
 * EventListeners. AppCore::emit checks the name and posts delivery to the backend. There, each
 * listening window receives a script that calls the bridge's __deliver with the invoke key, and
 * native handlers run from copies taken under the lock.
 */
#include "events.hpp"

#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"

namespace vur_rovu::shell::detail {
namespace {

// Dumps compactly with non-ASCII escaped and invalid UTF-8 replaced rather than thrown on, so the
// output is plain ASCII that can sit inside a script.
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Both handled commands always answer the responder; any other command returns false and is left
// unanswered here.
bool handle_event_command(EventListeners& listeners, std::string_view command,
                          Invocation& invocation) {
  const Json* args = std::get_if<Json>(&invocation.body);
  const Json* event = nullptr;
  if (args != nullptr && args->is_object()) {
    if (auto it = args->find("event"); it != args->end() && it->is_string()) event = &*it;
  }
  if (command == "listen") {
    if (event == nullptr || !valid_event_name(event->get_ref<const std::string&>())) {
      invocation.responder.reject(Json("invalid event name"));
      return true;
    }
    // Records the calling window and webview; the returned id is also the key under which the
    // page's bridge stores its own listener entry.
    const ListenerId id = listeners.listen_page(
        event->get<std::string>(), invocation.webview.window_label, invocation.webview.id);
    invocation.responder.resolve(Json(id));
    return true;
  }
  if (command == "unlisten") {
    if (args != nullptr && args->is_object()) {
      // Only a JSON unsigned integer id is honoured. Any other value, or an unknown id, still
      // resolves with null, so unlisten never rejects.
      if (auto it = args->find("eventId"); it != args->end() && it->is_number_unsigned()) {
        listeners.unlisten_page(it->get<ListenerId>());
      }
    }
    invocation.responder.resolve(Json(nullptr));
    return true;
  }
  return false;
}

}  // namespace

// Example: "app:ready" and "file/drop_1" pass, while "" and "a b" fail. Characters are compared as
// unsigned bytes, so any non-ASCII byte is rejected.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

ListenerId EventListeners::listen_page(std::string event, std::string window_label,
                                       std::uint64_t webview_id) {
  // The id is taken from the atomic counter before the lock. Ids stay unique across pages and
  // natives and start at 1.
  const ListenerId id = next_++;
  std::lock_guard<std::mutex> hold(mutex_);
  pages_[id] = PageListener{std::move(event), std::move(window_label), webview_id};
  return id;
}

void EventListeners::unlisten_page(ListenerId id) {
  std::lock_guard<std::mutex> hold(mutex_);
  pages_.erase(id);
}

ListenerId EventListeners::listen_native(std::string event,
                                         std::function<void(const Json&)> handler) {
  const ListenerId id = next_++;
  std::lock_guard<std::mutex> hold(mutex_);
  natives_[id] = NativeListener{std::move(event), std::move(handler)};
  return id;
}

void EventListeners::unlisten_native(ListenerId id) {
  std::lock_guard<std::mutex> hold(mutex_);
  natives_.erase(id);
}

// A set, so a window with several listeners for one event gets the script once; its bridge then
// hands the event to each matching listener.
std::set<std::string> EventListeners::windows_listening(const std::string& event) {
  std::set<std::string> windows;
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [id, listener] : pages_) {
    if (listener.event == event) windows.insert(listener.window_label);
  }
  return windows;
}

std::vector<std::function<void(const Json&)>> EventListeners::native_handlers(
    const std::string& event) {
  std::vector<std::function<void(const Json&)>> handlers;
  std::lock_guard<std::mutex> hold(mutex_);
  for (const auto& [id, listener] : natives_) {
    if (listener.event == event) handlers.push_back(listener.handler);
  }
  return handlers;
}

void EventListeners::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  pages_.clear();
  natives_.clear();
}

// The lambda shares ownership of the listeners, keeping them alive for as long as the plug-in's
// command function exists.
Plugin event_plugin(std::shared_ptr<EventListeners> listeners) {
  Plugin plugin;
  plugin.name = "event";
  // The page side is part of the bridge itself (event.listen, event.__deliver).
  plugin.commands = [listeners = std::move(listeners)](std::string_view command,
                                                       Invocation&& invocation) {
    return handle_event_command(*listeners, command, invocation);
  };
  return plugin;
}

// Example: key k, event "a" and payload {"x":1} give
// window.N&&window.N.event.__deliver("k","a",{"x":1}); where N is the bridge global. The leading
// test makes the script do nothing on a page without the bridge.
std::string event_delivery_script(std::string_view invoke_key, std::string_view event,
                                  const Json& payload) {
  std::string script = "window.";
  script += kBridgeGlobalName;
  script += "&&window.";
  script += kBridgeGlobalName;
  script += ".event.__deliver(\"";
  script += invoke_key;
  script += "\",";
  script += json_text(Json(event));
  script += ",";
  script += json_text(payload);
  script += ");";
  return script;
}

// The name is checked on the calling thread, so a bad name fails at once. Delivery is posted to
// the backend, and the captured shared pointer keeps the core alive until it runs.
Result<void> AppCore::emit(std::string_view event, Json payload) {
  if (!valid_event_name(event)) return fail("invalid event name: " + std::string(event));
  auto self = shared_from_this();
  backend_->post([self, name = std::string(event), value = std::move(payload)] {
    self->deliver_to_pages(name, value);
    // Handlers run from the copied list with no lock held, so a handler may listen or unlisten
    // without deadlocking on the listener mutex.
    for (const auto& handler : self->events_->native_handlers(name)) handler(value);
  });
  return {};
}

void AppCore::deliver_to_pages(const std::string& event, const Json& payload) {
  const std::set<std::string> windows = events_->windows_listening(event);
  // With no listening window, no script is built and the key is not exposed.
  if (windows.empty()) return;
  const std::string script = event_delivery_script(key_.expose_for_bridge(), event, payload);
  for (const std::string& label : windows) backend_->evaluate_script(label, script);
}

ListenerId AppCore::listen_native(std::string event, std::function<void(const Json&)> handler) {
  return events_->listen_native(std::move(event), std::move(handler));
}

void AppCore::unlisten_native(ListenerId id) { events_->unlisten_native(id); }

}  // namespace vur_rovu::shell::detail
