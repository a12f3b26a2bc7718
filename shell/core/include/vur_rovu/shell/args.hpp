#pragma once

// Reading a call's arguments, for every plug-in and the application's commands alike, and the
// one text that says an argument is wrong.

#include <string>
#include <string_view>

#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/json.hpp"

namespace vur_rovu::shell {

// The call's arguments when they are a JSON object, else nullptr.
[[nodiscard]] const Json* args_of(const Invocation& invocation);

// A member of an object, or nullptr when `object` is not one or has no such member.
[[nodiscard]] const Json* member_of(const Json* object, std::string_view key);

// A string member, or nullptr when it is absent or not a string.
[[nodiscard]] const std::string* string_member(const Json* object, std::string_view key);

// A boolean member, or `fallback` when it is absent or not a boolean.
[[nodiscard]] bool bool_member(const Json* object, std::string_view key, bool fallback);

// "invalid args `{key}` for command `{command}`: {reason}"
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command,
                                            std::string_view reason);

// The same for a string argument that is missing or of another type.
[[nodiscard]] std::string missing_string_text(std::string_view key, std::string_view command);

}  // namespace vur_rovu::shell
