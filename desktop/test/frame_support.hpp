/*
 * Helper that makes a StateRegistry already holding one shared AppState.
 */
#pragma once

#include <memory>

#include "vur_rovu/desktop/command_frame.hpp"

namespace vur_rovu::desktop::testing {

inline shell::StateRegistry registry_with_state() {
  shell::StateRegistry states;
  states.manage(std::make_shared<AppState>());
  return states;
}

}  // namespace vur_rovu::desktop::testing
