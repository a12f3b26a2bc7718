#pragma once

#include <nlohmann/json.hpp>

namespace vur_rovu::shell {

// Object keys keep their insertion order, so answers are written in declaration order.
using Json = nlohmann::ordered_json;

}  // namespace vur_rovu::shell
