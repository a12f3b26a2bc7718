#pragma once

// The frame every native command runs in: arguments read one at a time from the call's
// payload, the managed state looked up by type, the body's result delivered as the call's one
// answer.
//
// A body is a coroutine on the shared runtime:
//
//   asio::awaitable<CommandAnswer> my_command(CommandCall& call) {
//     auto state = call.state();             // when the command takes `state`
//     auto peer = call.text("peerDeviceId");  // arguments in the command's order
//     if (!peer) co_return fail(peer.error()); // the first failure answers
//     ...
//     co_return Json(...);                     // or fail("fixed text")
//   }
//
// and joins the router by one line in the registration table (src/commands/command_table.hpp).
//
// A command whose work is bounded and small (no I/O, no cryptography, O(1) in the store) may
// also have an inline body, which the router runs on the thread that received the call, so the
// answer skips the two hops onto the runtime and back. It answers at once, or gives the call
// back (std::nullopt) to its body on the runtime, for example when the state member it needs is
// not free on the spot.

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "vur_rovu/desktop/app_state.hpp"
#include "vur_rovu/desktop/json_reader.hpp"
#include "vur_rovu/shell/args.hpp"
#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/state.hpp"

namespace vur_rovu::desktop {

// A command's result: a JSON value (written compactly, object keys in insertion order) or an
// error text (answered as a JSON string holding exactly the text).
using CommandAnswer = tl::expected<Json, std::string>;

[[nodiscard]] inline tl::unexpected<std::string> fail(std::string text) {
  return tl::unexpected<std::string>(std::move(text));
}

// An argument's value, or the whole answer text for its failure
// ("invalid args `{key}` for command `{command}`: {reason}").
template <class T>
using ArgResult = tl::expected<T, std::string>;

using shell::invalid_args_text;
[[nodiscard]] std::string missing_key_text(std::string_view command, std::string_view key);
[[nodiscard]] std::string bytes_payload_text(std::string_view command, std::string_view key);

class CommandCall {
 public:
  // `states` may be null only for commands that take no state.
  CommandCall(std::string_view command, const shell::InvokeBody& payload,
              const shell::StateRegistry* states) noexcept
      : command_(command), payload_(payload), states_(states) {}

  [[nodiscard]] std::string_view command() const noexcept { return command_; }

  // The argument kinds.
  [[nodiscard]] ArgResult<std::string> text(std::string_view key) const;
  [[nodiscard]] ArgResult<std::uint8_t> u8(std::string_view key) const;
  [[nodiscard]] ArgResult<std::uint32_t> u32(std::string_view key) const;
  [[nodiscard]] ArgResult<std::vector<std::uint8_t>> byte_list(std::string_view key) const;
  // Absent when the key is missing, the value is null, or the payload is JSON but not an
  // object.
  [[nodiscard]] ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // A record read by its own reader (see read_record in json_reader.hpp).
  template <class R>
  [[nodiscard]] ArgResult<R> record(std::string_view key,
                                    ReadResult<R> (*read)(const Json& value)) const {
    return required(key, read);
  }

  // The registered `AppState`; main always registers one.
  [[nodiscard]] std::shared_ptr<AppState> state() const;

 private:
  // The value under `key`, or the lookup's reason.
  [[nodiscard]] tl::expected<const Json*, std::string> find(std::string_view key) const;

  template <class T>
  [[nodiscard]] ArgResult<T> required(std::string_view key,
                                      ReadResult<T> (*read)(const Json& value)) const {
    auto value = find(key);
    if (!value) return tl::unexpected(invalid_args_text(key, command_, value.error()));
    auto result = read(**value);
    if (!result) return tl::unexpected(invalid_args_text(key, command_, result.error()));
    return result;
  }

  std::string_view command_;
  const shell::InvokeBody& payload_;
  const shell::StateRegistry* states_;
};

using CommandBody = asio::awaitable<CommandAnswer> (*)(CommandCall& call);
using InlineBody = std::optional<CommandAnswer> (*)(CommandCall& call);

// The member of AppState a command locks, if any.
enum class StateMember { kNone, kSessions, kIdentity };

// One row of the registration table.
struct CommandEntry {
  std::string_view name;
  CommandBody body;
  StateMember uses = StateMember::kNone;
  InlineBody at_once = nullptr;
};

// Delivers a body's result as the call's one answer.
void deliver_answer(shell::Responder& responder, CommandAnswer answer);

// The task of one call: runs the body and delivers its answer through the responder. `claim`
// is held until the answer is given (see shell::AsyncLock::Claim).
[[nodiscard]] asio::awaitable<void> run_command(CommandBody body, shell::Invocation invocation,
                                                shell::AsyncLock::Claim claim = {});

// A body that never suspends, as a task on the runtime and as an inline body.
using PlainBody = CommandAnswer (*)(CommandCall& call);
template <PlainBody F>
asio::awaitable<CommandAnswer> on_runtime(CommandCall& call) {
  co_return F(call);
}
template <PlainBody F>
std::optional<CommandAnswer> at_once(CommandCall& call) {
  return F(call);
}

}  // namespace vur_rovu::desktop
