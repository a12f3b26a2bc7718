/*
 * Decodes the arguments of one IPC command and sends back its answer. A CommandCall holds the
 * command name, a payload that is either JSON or bytes, and the state registry. Its typed readers
 * locate a key with `find` and hand the value to the json_reader functions through `required`.
 * `optional_text` instead treats an absent key as no value. run_command builds the call from an
 * invocation, awaits the command body, delivers the answer, and only then releases the lock claim
 * that command_router took for it.
 */
#include "vur_rovu/desktop/command_frame.hpp"

#include "vur_rovu/desktop/fatal.hpp"

namespace vur_rovu::desktop {

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " expected a value for key ";
  text += key;
  text += " but the IPC call used a bytes payload";
  return text;
}

// A bytes payload gets its own failure text. A JSON payload that is not an object reads as if
// every key were missing. On success the pointer points into the call's own payload.
tl::expected<const Json*, std::string> CommandCall::find(std::string_view key) const {
  const Json* args = std::get_if<Json>(&payload_);
  if (args == nullptr) return tl::unexpected(bytes_payload_text(command_, key));
  if (!args->is_object()) return tl::unexpected(missing_key_text(command_, key));
  const auto it = args->find(key);
  if (it == args->end()) return tl::unexpected(missing_key_text(command_, key));
  return &*it;
}

ArgResult<std::string> CommandCall::text(std::string_view key) const {
  return required(key, read_string);
}

ArgResult<std::uint8_t> CommandCall::u8(std::string_view key) const {
  return required(key, read_u8);
}

ArgResult<std::uint32_t> CommandCall::u32(std::string_view key) const {
  return required(key, read_u32);
}

ArgResult<std::vector<std::uint8_t>> CommandCall::byte_list(std::string_view key) const {
  return required(key, read_byte_list);
}

// Unlike the required readers, a non-object payload, an absent key and a JSON null all give an
// empty optional. Only a bytes payload or a value that is neither null nor a string fails, and
// both failures are wrapped with the key and command by invalid_args_text.
ArgResult<std::optional<std::string>> CommandCall::optional_text(std::string_view key) const {
  const Json* args = std::get_if<Json>(&payload_);
  if (args == nullptr) {
    return tl::unexpected(invalid_args_text(key, command_, bytes_payload_text(command_, key)));
  }
  if (!args->is_object()) return std::optional<std::string>();
  const auto it = args->find(key);
  if (it == args->end()) return std::optional<std::string>();
  auto value = read_optional_string(*it);
  if (!value) return tl::unexpected(invalid_args_text(key, command_, value.error()));
  return value;
}

// With no registry (the invocation had no app) or no AppState in it, this aborts instead of
// returning null, so callers never test the pointer.
std::shared_ptr<AppState> CommandCall::state() const {
  std::shared_ptr<AppState> state = states_ != nullptr ? states_->get<AppState>() : nullptr;
  // main registers the state before any call can arrive; its absence is a broken build.
  if (!state)
    fatal("state not managed for field `state` on command `" + std::string(command_) + "`");
  return state;
}

// A success value is resolved as is. An error text is rejected as a JSON string.
void deliver_answer(shell::Responder& responder, CommandAnswer answer) {
  if (answer) {
    responder.resolve(std::move(*answer));
  } else {
    responder.reject(Json(std::move(answer.error())));
  }
}

asio::awaitable<void> run_command(CommandBody body, shell::Invocation invocation,
                                  shell::AsyncLock::Claim claim) {
  // A missing app leaves the registry null; the body still runs, and only a call to state() then
  // aborts.
  const shell::StateRegistry* states = invocation.app ? &invocation.app.states() : nullptr;
  CommandCall call(invocation.command, invocation.body, states);
  CommandAnswer answer = co_await body(call);
  deliver_answer(invocation.responder, std::move(answer));
  // The claim is held across the body's suspensions and is released only after the answer has been
  // sent, so whatever waits on the claimed member starts after this command has answered.
  claim.release();
}

}  // namespace vur_rovu::desktop
