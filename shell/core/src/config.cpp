/*
 * Scans the arguments after the program name for an exact match of the automation switch, skipping
 * null entries.
 */
#include "vur_rovu/shell/config.hpp"

#include <string_view>

namespace vur_rovu::shell {

bool automation_requested(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && std::string_view(argv[i]) == kAutomationSwitch) return true;
  }
  return false;
}

}  // namespace vur_rovu::shell
