#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vur_rovu/shell/app_handle.hpp"
#include "vur_rovu/shell/json.hpp"

namespace vur_rovu::shell {

// The payload of a call: a JSON value (normally an object of arguments) or, from callers
// that send binary data (an ArrayBuffer / typed array as `args`), raw bytes.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

// The page that called.
struct WebViewRef {
  std::string window_label;  // "main"
  std::uint64_t id = 0;      // unique per web view within the process
  std::string url;           // the page's address when the call arrived
};

// The permission entry that admitted a plug-in call; absent for application commands, which
// need no entry.
struct PermissionContext {
  std::string command_key;  // "plugin:NAME|CMD"
  std::string window_pattern;
  bool local = true;
};

// Where an answer goes. Implemented by the backends; `deliver` may be called on any thread
// and forwards the answer to the main thread itself.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void deliver(bool ok, Json value) = 0;
};

// Delivers the one answer of a call. Move-only; thread-safe; the first answer wins and later
// ones are dropped. A responder that goes away unanswered rejects with
// "Command {} ended without an answer", so a page never waits forever.
class Responder {
 public:
  Responder() = default;
  Responder(std::string command, std::shared_ptr<ReplySink> sink);
  Responder(Responder&&) noexcept = default;
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(Json value);
  void reject(Json error);  // normally a JSON string holding the error text
  [[nodiscard]] bool answered() const noexcept;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// One call from the page. The invoke handler takes ownership.
struct Invocation {
  std::string command;  // byte for byte as the caller wrote it
  InvokeBody body;
  WebViewRef webview;
  Responder responder;
  std::optional<PermissionContext> permission;
  AppHandle app;  // managed state, events, runtime
};

// The application's handler, called on the main thread (the thread that receives calls); it
// must not block: start a task on the runtime and return. Returns false (leaving the
// invocation untouched) when it does not know the command; the framework then rejects with
// "Command {} not found".
using InvokeHandler = std::function<bool(Invocation&&)>;

// A plug-in's command handler: `command` is the part after "plugin:NAME|".
using PluginCommandHandler = std::function<bool(std::string_view command, Invocation&&)>;

}  // namespace vur_rovu::shell
