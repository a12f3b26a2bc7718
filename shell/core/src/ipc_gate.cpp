/*
 * Admits calls arriving from a webview. Oversized messages are refused outright. Small ones are
 * parsed on the main thread and large ones on the shared runtime, while a queue keeps calls
 * admitted in arrival order whichever path parsed them. admit then checks the key, window label
 * and page origin together, builds an Invocation from a byte or JSON body, and hands it to route.
 */
#include <cstdint>
#include <vector>

#include "vur_rovu/base/base64.hpp"
#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/bridge.hpp"
#include "vur_rovu/shell/runtime.hpp"
#include "vur_rovu/shell/window_label.hpp"

namespace vur_rovu::shell::detail {
void AppCore::handle_ipc_message(std::string message_json, const WebViewRef& webview,
                                 std::shared_ptr<ReplySink> sink) {
  // Refused before any parsing; the empty command means the reply names no command.
  if (message_json.size() > kMaxCallBytes) {
    Responder(std::string(), std::move(sink)).reject(Json(call_too_large_text()));
    return;
  }
  const bool small = message_json.size() <= kMainThreadParseBytes;
  // The direct path applies only when nothing is queued; otherwise a small call would overtake a
  // large one still being parsed.
  if (small && queued_calls_.empty()) {
    // Parsing without exceptions yields a discarded value on bad JSON. That value is not an
    // object, so admit refuses it.
    admit(Json::parse(message_json, nullptr, false), webview, std::move(sink));
    return;
  }
  auto call = std::make_shared<QueuedCall>();
  call->webview = webview;
  call->sink = std::move(sink);
  queued_calls_.push_back(call);
  // A small call queued behind others is parsed at once but still waits its turn.
  if (small) {
    call->message = Json::parse(message_json, nullptr, false);
    call->parsed = true;
    admit_parsed_calls();
    return;
  }
  // The text goes to the worker; the parsed message comes back to the main thread, where the
  // calls queued behind it wait their turn.
  shared_runtime().spawn([weak = weak_from_this(), call, text = std::move(message_json)] {
    Json parsed = Json::parse(text, nullptr, false);
    if (auto core = weak.lock()) {
      core->backend().post([weak, call, parsed = std::move(parsed)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        call->message = std::move(parsed);
        call->parsed = true;
        self->admit_parsed_calls();
      });
    }
  });
}

void AppCore::admit_parsed_calls() {
  // Admission stops at the first unparsed call. For example, a queue of [large pending, small
  // parsed] admits nothing until the large one returns.
  while (!queued_calls_.empty() && queued_calls_.front()->parsed) {
    std::shared_ptr<QueuedCall> call = std::move(queued_calls_.front());
    queued_calls_.pop_front();
    admit(std::move(call->message), call->webview, std::move(call->sink));
  }
}

void AppCore::admit(Json message, const WebViewRef& webview, std::shared_ptr<ReplySink> sink) {
  const Json* key = nullptr;
  const Json* command = nullptr;
  if (message.is_object()) {
    auto k = message.find("key");
    auto c = message.find("cmd");
    if (k != message.end() && k->is_string()) key = &*k;
    if (c != message.end() && c->is_string()) command = &*c;
  }
  // The gate: every condition is evaluated, the key in constant time, before anything runs.
  const bool key_ok = key != nullptr && key_.matches(key->get_ref<const std::string&>());
  const bool window_ok = webview.window_label == kMainWindowLabel;
  const bool origin_ok = origin_policy_.allows(webview.url);
  // Every failed check gives the same refusal with no command name, so the reply does not reveal
  // which check failed.
  if (!(key_ok && window_ok && origin_ok && command != nullptr)) {
    Responder(std::string(), std::move(sink)).reject(Json(kCallRefusedText));
    return;
  }

  Invocation invocation;
  invocation.command = command->get<std::string>();
  // A bytes member takes precedence over args, and the body becomes the decoded raw bytes.
  if (auto bytes = message.find("bytes"); bytes != message.end()) {
    // Not a text, or not Base64: refused. The bridge's own encoding is canonical; unused low
    // bits set in a last symbol have always been let through.
    tl::expected<std::vector<std::uint8_t>, base::Base64Error> decoded =
        tl::unexpected(base::Base64Error{});
    if (bytes->is_string()) {
      decoded =
          base::base64_decode(bytes->get_ref<const std::string&>(), base::UnusedBits::kIgnored);
    }
    if (!decoded) {
      Responder(invocation.command, std::move(sink)).reject(Json(kCallRefusedText));
      return;
    }
    invocation.body = std::move(*decoded);
  } else if (auto args = message.find("args"); args != message.end()) {
    invocation.body = std::move(*args);
  } else {
    // A message without args gets an empty object, the same body the bridge sends for undefined
    // args.
    invocation.body = Json::object();
  }
  invocation.webview = webview;
  invocation.responder = Responder(invocation.command, std::move(sink));
  invocation.app = AppHandle(shared_from_this());
  route(std::move(invocation));
}

}  // namespace vur_rovu::shell::detail
