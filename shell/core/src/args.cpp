/*
 * Reads a call's JSON arguments without throwing. Each lookup returns null or the given fallback
 * when the body is not an object, the key is absent or the value has the wrong type. The text
 * helpers build the uniform error messages that go with these lookups.
 */
#include "vur_rovu/shell/args.hpp"

namespace vur_rovu::shell {

// Byte bodies and non-object JSON both yield null, so callers treat them as having no arguments.
const Json* args_of(const Invocation& invocation) {
  const Json* args = std::get_if<Json>(&invocation.body);
  return args != nullptr && args->is_object() ? args : nullptr;
}

const Json* member_of(const Json* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &*it;
}

const std::string* string_member(const Json* object, std::string_view key) {
  const Json* value = member_of(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool bool_member(const Json* object, std::string_view key, bool fallback) {
  const Json* value = member_of(object, key);
  return value != nullptr && value->is_boolean() ? value->get<bool>() : fallback;
}

// Example: key "path", command "open" and reason "missing or not a string" give: invalid args
// `path` for command `open`: missing or not a string.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_string_text(std::string_view key, std::string_view command) {
  return invalid_args_text(key, command, "missing or not a string");
}

}  // namespace vur_rovu::shell
