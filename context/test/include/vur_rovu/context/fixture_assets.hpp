#pragma once

#include "vur_rovu/context/assets.hpp"

namespace vur_rovu::context {

// The generator's tables for the small folder test/fixture/web.
[[nodiscard]] Assets fixture_assets() noexcept;

}  // namespace vur_rovu::context
