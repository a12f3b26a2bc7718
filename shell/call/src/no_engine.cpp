#include "vur_rovu/shell/call/call_plugin.hpp"

namespace vur_rovu::shell::call {

// Built without GStreamer: no native calls.
std::shared_ptr<CallEngine> make_native_engine(bool /*test_devices*/) { return nullptr; }

}  // namespace vur_rovu::shell::call
