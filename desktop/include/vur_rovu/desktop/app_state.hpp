#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "vur_rovu/hybrid_keys.h"
#include "vur_rovu/ratchet.h"
#include "vur_rovu/shell/async_mutex.hpp"

namespace vur_rovu::desktop {

// SipHash-1-3 under a key drawn once per process, so a caller cannot choose peer ids that all
// land in one bucket, and the map's iteration order differs from run to run.
struct SessionIdHash {
  using is_transparent = void;
  [[nodiscard]] std::size_t operator()(std::string_view id) const noexcept;
};

// The process-wide hash key (drawn on first use).
[[nodiscard]] const std::array<std::uint64_t, 2>& session_hash_key() noexcept;

// The 64-bit SipHash-1-3 of `data` under `key`.
[[nodiscard]] std::uint64_t siphash13(const std::array<std::uint64_t, 2>& key,
                                      std::string_view data) noexcept;

// One Triple Ratchet per peer device id, ids compared byte for byte.
using SessionMap =
    std::unordered_map<std::string, crypto::TripleRatchet, SessionIdHash, std::equal_to<>>;

// The application's only managed state, shared by the command tasks. `main` creates it empty
// and registers it before the router is installed. The two members are independent: no
// command holds both locks, or waits for one while holding the other.
struct AppState {
  // The session store.
  shell::AsyncMutex<SessionMap> sessions;
  // The identity slot; only generate_keypair fills it.
  shell::AsyncMutex<std::optional<crypto::HybridIdentityKeyPair>> identity;
};

}  // namespace vur_rovu::desktop
