#pragma once

#include <string>
#include <string_view>

#include "vur_rovu/shell/invocation.hpp"
#include "vur_rovu/shell/json.hpp"

namespace vur_rovu::shell::plugins::detail {

// The call's arguments when they are a JSON object, else nullptr.
inline const Json* args_of(const Invocation& invocation) {
  const Json* args = std::get_if<Json>(&invocation.body);
  return args != nullptr && args->is_object() ? args : nullptr;
}

// A string member, or nullptr when it is absent or not a string.
inline const std::string* string_member(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  if (it == object->end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

inline bool bool_member(const Json* object, std::string_view key, bool fallback) {
  if (object == nullptr || !object->is_object()) return fallback;
  auto it = object->find(key);
  return it != object->end() && it->is_boolean() ? it->get<bool>() : fallback;
}

inline std::string missing_text(std::string_view command, std::string_view key) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: missing or not a string";
  return text;
}

// A script that adds the namespace `name` to the bridge's global object, only where the
// bridge installed it. `body` sees `invoke` and must leave the namespace's functions in `api`.
std::string namespace_script(std::string_view name, std::string_view body);

// The plug-in's command key: "plugin:" + plugin + "|" + command.
std::string command_key(std::string_view plugin, std::string_view command);

}  // namespace vur_rovu::shell::plugins::detail
