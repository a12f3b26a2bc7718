/*
 * Forwards an application handle's config request to the core it holds.
 */
#include "vur_rovu/shell/app_core.hpp"
#include "vur_rovu/shell/app_handle.hpp"

namespace vur_rovu::shell {

const AppConfig& AppHandle::config() const { return core_->config(); }

}  // namespace vur_rovu::shell
