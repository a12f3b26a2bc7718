#include "vur_rovu/shell/call/engine.hpp"

namespace vur_rovu::shell::call {

// Built without GStreamer: no native calls.
std::shared_ptr<CallEngine> make_native_engine(bool /*test_devices*/) { return nullptr; }

}  // namespace vur_rovu::shell::call
