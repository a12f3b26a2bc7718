#pragma once

// The native call plug-in: peer connections for voice calls in a web view that has none of its
// own. The page drives each call with the usual offer/answer steps (page_interface.hpp); the
// media never passes through the page.

#include <cstddef>
#include <functional>
#include <memory>

#include "vur_rovu/shell/call/engine.hpp"
#include "vur_rovu/shell/call/page_interface.hpp"
#include "vur_rovu/shell/plugin.hpp"

namespace vur_rovu::shell::call {

// Limits on what the page may send.
inline constexpr std::size_t kMaxCalls = 4;
inline constexpr std::size_t kMaxIdLength = 64;
inline constexpr std::size_t kMaxSdpBytes = 64 * 1024;
inline constexpr std::size_t kMaxCandidateBytes = 1024;
inline constexpr std::size_t kMaxIceServers = 8;
inline constexpr std::size_t kMaxIceUrls = 8;
inline constexpr std::size_t kMaxIceFieldBytes = 512;
inline constexpr unsigned kMaxMLineIndex = 63;

// Makes the engine at the first command that needs one, off the main thread (`automation`:
// the application's automation switch, which asks for test devices). Answering nullptr means
// this window has no calls.
using EngineFactory = std::function<std::shared_ptr<CallEngine>(bool automation)>;
[[nodiscard]] Plugin call_plugin(EngineFactory factory);

}  // namespace vur_rovu::shell::call
