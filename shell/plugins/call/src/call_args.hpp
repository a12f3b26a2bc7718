#pragma once

// The call plug-in's argument readers. Each names the key and the reason of a refusal; the
// plug-in adds the command ("invalid args `key` for command `command`: reason").

#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "vur_rovu/shell/call/engine.hpp"
#include "vur_rovu/shell/json.hpp"

namespace vur_rovu::shell::call {

struct ArgError {
  std::string key;
  std::string reason;
};
template <class T>
using Read = tl::expected<T, ArgError>;

[[nodiscard]] Read<std::string> read_id(const Json* args);
[[nodiscard]] Read<std::vector<IceServer>> read_ice_servers(const Json* args);
[[nodiscard]] Read<SdpType> read_sdp_type(const Json* args);
// A session description webrtc can take: the session's lines and an audio section with its ICE
// credentials and DTLS fingerprint (in the section or for the whole session).
[[nodiscard]] Read<std::string> read_sdp(const Json* args);
// An empty candidate (the end of the other side's candidates) reads as "".
[[nodiscard]] Read<std::string> read_candidate(const Json* args);
[[nodiscard]] Read<unsigned> read_mline_index(const Json* args);
[[nodiscard]] Read<bool> read_muted(const Json* args);

}  // namespace vur_rovu::shell::call
